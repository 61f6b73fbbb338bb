// velmora-db: creates, fills, checks, upgrades, backs up and restores Velmora databases, and
// pairs the waiters' phones and sets their PINs.
#include "backup.h"
#include "demo.h"
#include "devicecommands.h"

#include "db/changes.h"
#include "db/connectionfile.h"
#include "db/database.h"
#include "db/requestkeys.h"
#include "db/schema.h"
#include "db/sharedfiles.h"
#include "devices.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

using namespace velmora;

namespace {

// One stream for the whole process, made on first use and shared by every function here. It
// buffers, and what is left is written when the static is destroyed at exit; separate QTextStreams
// on stdout could mix up their order.
QTextStream& out() {
    static QTextStream s(stdout);
    return s;
}
// Carries the problems, notes and the PIN prompt, so that standard output holds only results. It
// has its own buffer, so its lines may appear before or after those of out().
QTextStream& err() {
    static QTextStream s(stderr);
    return s;
}

// Kept apart from the text below because that text is also the parser's description, and --help
// prints a usage line of its own above it.
const char* usageLine = "Usage: velmora-db COMMAND TARGET\n"
                        "       velmora-db backup TARGET FILE [--replace]\n"
                        "       velmora-db restore FILE TARGET [--replace]\n"
                        "       velmora-db devices list TARGET\n"
                        "       velmora-db devices approve TARGET CODE NAME\n"
                        "       velmora-db devices revoke TARGET NAME\n"
                        "       velmora-db waiters pin TARGET NAME [--clear]\n\n";
const char* usage =
    "TARGET is a connection file (*.udl) or the path of a SQLite database file.\n"
    "\n"
    "Commands:\n"
    "  init     create the tables, their indexes and the single settings row; refuses a\n"
    "           database that already has any of the tables\n"
    "  demo     like init, then fill in a demo restaurant (12 tables, waiters, dishes,\n"
    "           cooks); for a SQLite path it also writes kavshiri.udl beside the file\n"
    "  check    verify that every table and column exists; lists what is missing (and,\n"
    "           as a note, what upgrade would add); for a SQLite file in a folder its\n"
    "           group may write, also each file the group cannot write\n"
    "  upgrade  add what a database made by an older version lacks (the indexes that\n"
    "           make the reports fast on years of data; on PostgreSQL the change\n"
    "           counter the service's answer cache follows; the table of request keys\n"
    "           that makes a device's repeated request count once; the tables of the\n"
    "           paired devices and the waiters' PINs); changes no row, and does nothing\n"
    "           on a database that has them all\n"
    "  backup   TARGET FILE [--replace]: write a backup of the database to FILE, safe while\n"
    "           the programs write (SQLite: a SQLite file made with SQLite's backup API;\n"
    "           PostgreSQL: a pg_dump custom-format archive); written beside FILE and\n"
    "           renamed into place when complete; an existing FILE is kept unless --replace\n"
    "  restore  FILE TARGET [--replace]: put a backup into the database (a new SQLite path,\n"
    "           an empty SQLite file or an existing empty PostgreSQL database); a target\n"
    "           that holds data is refused unless --replace, which replaces its content;\n"
    "           then checks the result like check (and PRAGMA integrity_check on SQLite).\n"
    "           Stop the programs first.\n"
    "  devices  list TARGET: the codes waiting for approval (with the address and the\n"
    "           browser that asked) and the paired devices (approved, last seen, the\n"
    "           waiter signed in on it)\n"
    "           approve TARGET CODE NAME: pair the phone that shows CODE, under NAME\n"
    "           revoke TARGET NAME: unpair the device NAME; that phone must pair again\n"
    "  waiters  pin TARGET NAME [--clear]: set the PIN (4 to 8 digits) of the waiter NAME,\n"
    "           read as one line from standard input (not shown on a terminal); with\n"
    "           --clear remove it, so that the waiter signs in without one\n";

// For a SQLite target, a connection file beside the database names it.
void writeConnectionFile(const db::ConnectionSettings& s) {
    const QString dir = QFileInfo(s.sqlitePath).absolutePath();
    const QString path = QDir(dir).filePath(QStringLiteral("kavshiri.udl"));
    // An existing file is never overwritten. It is passed over silently when it already names this
    // database, and with a note otherwise. One that cannot be read as a connection file throws
    // Error, which is swallowed, and so ends at the note too.
    if (QFile::exists(path)) {
        try {
            const db::ConnectionSettings existing = db::readConnectionFile(path);
            if (existing.engine == db::Engine::SQLite && existing.sqlitePath == s.sqlitePath)
                return;
        } catch (const Error&) {
        }
        err() << "note: " << QDir::toNativeSeparators(path)
              << " already exists and names another database; it was left as it is\n";
        return;
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(db::connectionFileText(s, dir)) < 0)
        throw Error(QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()));
    out() << "wrote " << QDir::toNativeSeparators(path) << "\n";
}

// Carries out one command and returns the exit code: 0 for success, 1 when check finds a problem.
// Other failures leave as Error and are turned into a code by main. The number of arguments for
// the command has been checked by then, which is why args is indexed without a test.
int run(const QString& command, const QStringList& args, bool replace, bool clear) {
    if (command == u"backup") {
        tools::backup(db::settingsForTarget(args[0]), args[1], replace, out());
        return 0;
    }
    // Handled before the common line below, since here the target is the second argument and the
    // first is the backup file.
    if (command == u"restore") {
        tools::restore(args[0], db::settingsForTarget(args[1]), replace, out());
        return 0;
    }
    const db::ConnectionSettings settings = db::settingsForTarget(args[0]);
    // The blank after the word matches the two-word form that main builds, such as "devices list".
    if (command.startsWith(u"devices ") || command.startsWith(u"waiters ")) {
        db::Db database = db::Db::open(settings);
        // The final else is waiters pin, the only command left that main lets through with these
        // prefixes. The PIN is asked for on the error stream, so redirecting the output does not
        // hide the prompt.
        if (command == u"devices list")
            tools::listDevices(database, out());
        else if (command == u"devices approve")
            tools::approveDevice(database, args[1], args[2], out());
        else if (command == u"devices revoke")
            tools::revokeDevice(database, args[1], out());
        else
            tools::setWaiterPin(database, args[1], clear, [] { return tools::readPin(err()); },
                                out());
        return 0;
    }
    if (command == u"check") {
        db::Db database = db::Db::open(settings);
        const QStringList missing = db::missingSchemaParts(database);
        // A database shared by a group (the service's and the cashiers' accounts) that one
        // of them cannot write.
        const QStringList unshared = settings.engine == db::Engine::SQLite
                                         ? db::shared::groupProblems(settings.sqlitePath)
                                         : QStringList();
        // Printed before the schema is judged, so that both kinds of problem show up in one run.
        for (const QString& problem : unshared)
            err() << problem << "\n";
        // A complete schema is not enough: a file the group cannot write makes the check fail.
        // When parts are missing as well, the list at the end is printed and returns the same 1.
        if (missing.isEmpty() && !unshared.isEmpty())
            return 1;
        if (missing.isEmpty()) {
            out() << settings.describe() << ": all " << db::tables().size()
                  << " tables and their columns are present\n";
            // Missing indexes and a missing change counter are gathered into one note and leave
            // the exit code at 0, because the programs work without them.
            QStringList absent = db::missingIndexes(database);
            if (!db::hasChangeCounter(database))
                absent << db::changeCounterName;
            if (!absent.isEmpty())
                out() << "note: the programs work without these, only slower; velmora-db upgrade "
                         "adds them: "
                      << absent.join(QStringLiteral(", ")) << "\n";
            // A note of its own, as its absence costs a function and not just speed; the code
            // stays 0 here too.
            if (!db::hasRequestKeys(database))
                out() << "note: the service refuses requests that carry an Idempotency-Key "
                         "without "
                      << db::requestKeysName << "; velmora-db upgrade adds it\n";
            if (!devices::hasTables(database))
                out() << "note: no phone can be paired and no waiter can have a PIN without "
                      << devices::tablesName << "; velmora-db upgrade adds them\n";
            return 0;
        }
        // Goes to the error stream with one indented line for each missing part, and the command
        // returns 1.
        err() << settings.describe() << ": missing\n";
        for (const QString& part : missing)
            err() << "  " << part << "\n";
        return 1;
    }
    if (command == u"upgrade") {
        db::Db database = db::Db::open(settings);
        // Returns the names of what it added, so a second run on the same database gets an empty
        // list and reports that there is nothing to do.
        const QStringList added = db::upgradeSchema(database);
        if (added.isEmpty()) {
            out() << settings.describe() << ": up to date, nothing to add\n";
            return 0;
        }
        out() << settings.describe() << ": added " << added.join(QStringLiteral(", ")) << "\n";
        return 0;
    }
    // Only init and demo get this far. They are the only commands here that open with
    // OpenMode::Create, so a mistyped path given to check or upgrade is not opened in that mode.
    db::Db database = db::Db::open(settings, db::OpenMode::Create);
    // Comes before the demo rows, which need both the tables and the settings row.
    db::createSchema(database);
    out() << "created the tables in the " << settings.describe() << "\n";
    if (command == u"demo") {
        // The fiscal folder goes next to the SQLite file, or next to the connection file when the
        // database is on a server: /data/cafe/shop.db gives /data/cafe/fiscal.
        const QString beside = settings.engine == db::Engine::SQLite
                                   ? QFileInfo(settings.sqlitePath).absolutePath()
                                   : QFileInfo(settings.sourceFile).absolutePath();
        tools::fillDemo(database, QDir(beside).filePath(QStringLiteral("fiscal")));
        out() << "filled in the demo restaurant\n";
        // A server database was reached through a connection file already, so only the SQLite path
        // needs one written.
        if (settings.engine == db::Engine::SQLite)
            writeConnectionFile(settings);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Has to exist before the parser processes the arguments, which it takes from the application
    // object.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora-db"));

    QCommandLineParser parser;
    // Read as Latin-1, so a character outside that set in the usage text would come out garbled in
    // --help.
    parser.setApplicationDescription(QString::fromLatin1(usage));
    parser.addHelpOption();
    // The positional arguments declared here only shape the help text; how many a command really
    // takes is checked against the table below.
    parser.addPositionalArgument(
        QStringLiteral("command"),
        QStringLiteral("init, demo, check, upgrade, backup, restore, devices or waiters"));
    parser.addPositionalArgument(QStringLiteral("target"),
                                 QStringLiteral("a *.udl connection file or a SQLite file"));
    const QCommandLineOption replace(
        QStringLiteral("replace"),
        QStringLiteral("backup: overwrite an existing FILE; restore: replace the content of a "
                       "target that holds data"));
    parser.addOption(replace);
    const QCommandLineOption clear(QStringLiteral("clear"),
                                   QStringLiteral("waiters pin: remove the waiter's PIN"));
    parser.addOption(clear);
    // Ends the program by itself for --help and for an unknown option, so the options have to be
    // added before this call.
    parser.process(app);

    // Each command (with its second word for devices and waiters) and the arguments it takes
    // after its own words.
    const QHash<QString, int> arguments = {
        {QStringLiteral("init"), 1},           {QStringLiteral("demo"), 1},
        {QStringLiteral("check"), 1},          {QStringLiteral("upgrade"), 1},
        {QStringLiteral("backup"), 2},         {QStringLiteral("restore"), 2},
        {QStringLiteral("devices list"), 1},   {QStringLiteral("devices approve"), 3},
        {QStringLiteral("devices revoke"), 2}, {QStringLiteral("waiters pin"), 2},
    };
    QStringList args = parser.positionalArguments();
    // With no arguments the command is an empty string, which the table does not hold, so the
    // usage is shown.
    QString command = args.isEmpty() ? QString() : args.takeFirst();
    // Joins the second word to the first: "devices approve shop.db CODE NAME" becomes the command
    // "devices approve" with three arguments. A lone "devices" stays as it is and fails the lookup
    // below.
    if ((command == u"devices" || command == u"waiters") && !args.isEmpty())
        command += u' ' + args.takeFirst();
    const bool withFile = command == u"backup" || command == u"restore";
    // An option given to a command that has no use for it is refused, not ignored, so `init
    // --replace` does not look as if it had replaced something. The count must match exactly, as
    // run relies on it when it indexes the arguments.
    if (!arguments.contains(command) || args.size() != arguments.value(command) ||
        (parser.isSet(replace) && !withFile) ||
        (parser.isSet(clear) && command != u"waiters pin")) {
        err() << usageLine << usage;
        // 2 stands for a wrong command line and 1 for a command that failed, so a script can tell
        // them apart.
        return 2;
    }
    try {
        return run(command, args, parser.isSet(replace), parser.isSet(clear));
    } catch (const Error& e) {
        err() << "velmora-db: " << e.message() << "\n";
        return 1;
    }
}
