// fiscal-sim: stands in for the outside fiscal printer program, for demos and tests. It
// watches the command file that the desktop program writes for a sale, takes it away and
// answers with the command's first line carrying a result code at characters 14-15.
#include "db/connectionfile.h"
#include "db/database.h"
#include "settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <csignal>

using namespace velmora;

namespace {

// Also the longest step pause() sleeps before it looks at the stop flag again.
constexpr int pollMs = 100;
// A command file without a line end may still be being written by a writer that does not
// rename into place: it gets this many polls to be completed before it is taken as it is.
constexpr int incompletePolls = 10;

// Written by the signal handler and read by the loops; volatile sig_atomic_t is the type the
// language allows for that.
volatile std::sig_atomic_t stopRequested = 0;

// Only sets the flag, since very little may be done inside a signal handler; pause() and watch()
// react to it.
extern "C" void onStopSignal(int) {
    stopRequested = 1;
}

// Both signals lead to an orderly end, where watch() leaves its loop by itself instead of being
// cut off between taking a command and answering it.
void installStopHandlers() {
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// The stream is buffered; the Qt::endl in the messages flushes it, so a line appears at once even
// when the output goes to a pipe.
QTextStream& out() {
    static QTextStream s(stdout);
    return s;
}
QTextStream& err() {
    static QTextStream s(stderr);
    return s;
}

// main() fills and checks this before watch() starts: both paths are not empty, the code has
// exactly two characters and the delay is not negative.
struct Config {
    QString command;
    QString answer;
    QString code;
    int delayMs = 300;
    bool once = false;
};

// Sleeps `ms` in short steps; returns early once a stop is asked for.
void pause(int ms) {
    // pause(250) sleeps 100, 100 and 50 ms, so a stop is noticed after one step at most; 0 returns
    // at once.
    while (ms > 0 && !stopRequested) {
        const int step = std::min(ms, pollMs);
        QThread::msleep(static_cast<unsigned long>(step));
        ms -= step;
    }
}

// A folder of that name counts as no file, so watch() goes on waiting instead of failing to open
// it.
bool fileExists(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

// Either line end character stops the search, so "\r\n" and "\n" give the same line; text without
// one is returned whole.
QString firstLine(const QString& text) {
    qsizetype end = 0;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
        ++end;
    return text.left(end);
}

// The command's first line with characters 14-15 (counted from 1) replaced by the code; a
// shorter line is padded with '_' first.
QByteArray answerFor(const QString& command, const QString& code) {
    // "S,1,______,_,__;Dasaxeleba;12.50" with code 00 becomes "S,1,______,_,00;Dasaxeleba;12.50",
    // and a bare "S,1" becomes "S,1__________00". Index 13 is character 14, and the padding to 15
    // makes sure that both places exist.
    QString line = firstLine(command).leftJustified(15, u'_');
    line.replace(13, 2, code);
    return (line + QStringLiteral("\r\n")).toUtf8();
}

// The amount field of a sale line "S,1,______,_,__;Dasaxeleba;12.50;...".
QString amountOf(const QString& command) {
    // Used for the log line only, so a command with fewer than three fields gives "?" and is still
    // answered.
    const QStringList fields = firstLine(command).split(u';');
    return fields.size() > 2 ? fields[2] : QStringLiteral("?");
}

// Writes the answer under a temporary name beside it and renames it into place.
bool writeAnswer(const QString& path, const QByteArray& text, QString* error) {
    const QString dir = QFileInfo(path).absolutePath();
    // mkpath() also succeeds when the folder exists; asking before each answer covers a folder
    // that was removed while the program runs.
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(dir));
        return false;
    }
    QSaveFile file(path);
    // The rename happens in commit(). If any step fails, an earlier answer file stays as it was,
    // and a reader never meets half an answer.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2")
                     .arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    return true;
}

// Returns the exit code: 0 after a stop or, with --once, after one answered command; 1 when the
// answer folder cannot be made or the command file cannot be read or removed. A failed answer ends
// the program only with --once; otherwise it is reported and the watching goes on.
int watch(const Config& config) {
    out() << "fiscal-sim: watching " << QDir::toNativeSeparators(config.command)
          << ", answering in " << QDir::toNativeSeparators(config.answer) << " with code "
          << config.code << Qt::endl;
    const QString answerDir = QFileInfo(config.answer).absolutePath();
    // Tried before the first command so that an unusable path shows at the start and not in the
    // middle of a sale.
    if (!QDir().mkpath(answerDir)) {
        err() << "fiscal-sim: cannot create the folder " << QDir::toNativeSeparators(answerDir)
              << Qt::endl;
        return 1;
    }

    int pollsIncomplete = 0;
    while (!stopRequested) {
        if (!fileExists(config.command)) {
            pause(pollMs);
            continue;
        }
        QFile file(config.command);
        if (!file.open(QIODevice::ReadOnly)) {
            err() << "fiscal-sim: cannot read " << QDir::toNativeSeparators(config.command) << ": "
                  << file.errorString() << Qt::endl;
            return 1;
        }
        const QString command = QString::fromUtf8(file.readAll());
        file.close();
        // The file is read afresh on each poll. Without a line end the count goes 1 to 9 with a
        // pause each time, and the tenth reading is taken as it is, after about 900 ms. Text with
        // a line end passes at once and is not counted.
        if (!command.contains(u'\n') && ++pollsIncomplete < incompletePolls) {
            pause(pollMs);
            continue;
        }
        pollsIncomplete = 0;
        // Removed before it is answered: a file left in place would be taken for a new sale in the
        // next round, which is why a failed removal ends the program.
        if (!file.remove()) {
            err() << "fiscal-sim: cannot remove " << QDir::toNativeSeparators(config.command)
                  << ": " << file.errorString() << Qt::endl;
            return 1;
        }

        // A sale that was taken is answered even when a stop comes during the delay.
        pause(config.delayMs);
        QString error;
        if (!writeAnswer(config.answer, answerFor(command, config.code), &error)) {
            err() << "fiscal-sim: " << error << Qt::endl;
            if (config.once)
                return 1;
            continue;
        }
        out() << "sale " << amountOf(command) << " answered " << config.code << Qt::endl;
        if (config.once)
            return 0;
    }
    out() << "fiscal-sim: stopped" << Qt::endl;
    return 0;
}

// COMMAND and ANSWER of the settings row of the database a connection file names.
bool readPathsFromDatabase(const QString& udl, Config* config) {
    db::Db database = db::Db::open(db::readConnectionFile(udl));
    const settings::Settings s = settings::read(database);
    // Trimmed so that a setting of blanks counts as missing. When both are missing the message
    // names COMMAND alone.
    config->command = s.command.trimmed();
    config->answer = s.answer.trimmed();
    if (config->command.isEmpty() || config->answer.isEmpty()) {
        err() << "fiscal-sim: the settings row (table Parametres) of the "
              << database.settings().describe() << " names no "
              << (config->command.isEmpty() ? "COMMAND" : "ANSWER") << " file" << Qt::endl;
        return false;
    }
    return true;
}

} // namespace

// Exit code 2 stands for a mistake in the arguments found here, 1 for a failure at work; otherwise
// the result is that of watch().
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fiscal-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Stands in for the fiscal printer program: when the command file appears, takes it\n"
        "away and writes the answer file (the command's first line with the code at\n"
        "characters 14-15). The paths come from the settings row of the database that\n"
        "--udl names, or from --command and --answer. Stops on SIGINT or SIGTERM."));
    parser.addHelpOption();
    const QCommandLineOption udlOption(
        QStringLiteral("udl"),
        QStringLiteral("Connection file of the database to take the paths from."),
        QStringLiteral("FILE"));
    const QCommandLineOption commandOption(QStringLiteral("command"),
                                           QStringLiteral("Command file to watch."),
                                           QStringLiteral("PATH"));
    const QCommandLineOption answerOption(
        QStringLiteral("answer"), QStringLiteral("Answer file to write."), QStringLiteral("PATH"));
    const QCommandLineOption codeOption(QStringLiteral("code"),
                                        QStringLiteral("Two-character result code (00: printed)."),
                                        QStringLiteral("CC"), QStringLiteral("00"));
    const QCommandLineOption delayOption(
        QStringLiteral("delay-ms"),
        QStringLiteral("Milliseconds between taking a command and answering."), QStringLiteral("N"),
        QStringLiteral("300"));
    const QCommandLineOption onceOption(QStringLiteral("once"),
                                        QStringLiteral("Exit after answering one command."));
    parser.addOptions(
        {udlOption, commandOption, answerOption, codeOption, delayOption, onceOption});
    // Ends the process itself for --help and for unknown options, so the code below sees known
    // options only.
    parser.process(app);

    auto usageError = [&](const QString& message) {
        err() << "fiscal-sim: " << message << "\n\n" << parser.helpText();
        return 2;
    };
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument %1")
                              .arg(parser.positionalArguments().constFirst()));

    Config config;
    config.once = parser.isSet(onceOption);
    config.code = parser.value(codeOption);
    // The code overwrites two characters in place: another length would shift the fields behind
    // it, and a line end would split the answer's first line.
    if (config.code.size() != 2 || config.code.contains(u'\r') || config.code.contains(u'\n'))
        return usageError(
            QStringLiteral("--code takes exactly two characters, not \"%1\"").arg(config.code));
    bool delayOk = false;
    config.delayMs = parser.value(delayOption).toInt(&delayOk);
    // 0 is allowed and answers without delay; "300ms" is refused because toInt() takes the whole
    // text or nothing.
    if (!delayOk || config.delayMs < 0)
        return usageError(QStringLiteral("--delay-ms takes a number of milliseconds, not \"%1\"")
                              .arg(parser.value(delayOption)));

    const bool fromDatabase = parser.isSet(udlOption);
    if (fromDatabase && (parser.isSet(commandOption) || parser.isSet(answerOption)))
        return usageError(QStringLiteral("give either --udl or --command and --answer, not both"));
    // An option that was not given has an empty value here, so a missing path and an empty one get
    // the same message.
    if (!fromDatabase) {
        config.command = parser.value(commandOption);
        config.answer = parser.value(answerOption);
        if (config.command.isEmpty() || config.answer.isEmpty())
            return usageError(
                QStringLiteral("the paths are missing: give --udl FILE, or --command PATH and "
                               "--answer PATH"));
    } else {
        try {
            if (!readPathsFromDatabase(parser.value(udlOption), &config))
                return 1;
        } catch (const Error& e) {
            err() << "fiscal-sim: " << e.message() << Qt::endl;
            return 1;
        }
    }

    // Installed only now, so while the arguments and the database are read, Ctrl+C still ends the
    // program in the default way.
    installStopHandlers();
    return watch(config);
}
