// The hand-off to the fiscal printer: the command file, the wait for the answer and how the
// answer is read, then fiscal-sim answering real DPrint calls from another process.
#include "fiscal.h"
#include "scratchdb.h"

#include <QProcess>
#include <QStringEncoder>
#include <QtTest>
#include <memory>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace velmora;

namespace {

// The pause length in milliseconds that recording() hands to DPrint. No time is slept with it; it
// only has to turn up again in pauses_, as noAnswer checks.
constexpr int interval = 3;

// The code follows exactly 13 characters: "S,1," is 4, the six underscores make 10 and ",_," makes
// 13. The status is the two characters read from there, so saleLine("01") is answered as "01".
QByteArray saleLine(const char* code, const char* amount = "12.50") {
    return QByteArrayLiteral("S,1,______,_,") + code + ";Dasaxeleba;" + amount +
           ";1.000;1;1;1;0;0;\r\n";
}

// A file that cannot be opened gives "<missing>" instead of an empty array, so a comparison can
// tell a missing file from an empty one.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// WriteOnly truncates, so an older answer is replaced whole, and the file is closed on return,
// before DPrint looks again. A failing QVERIFY2 leaves only this helper: the test is marked as
// failed, but the caller runs on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size(), qPrintable(path));
}

// The encoder writes no byte order mark unless asked to. The UTF-16 rows need one, since it tells
// the reader the encoding and the byte order.
QByteArray encoded(QStringConverter::Encoding encoding, const QString& text) {
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    return encoder.encode(text);
}

} // namespace

// Each test row gets an empty temporary folder with a path for the command and one for the answer,
// neither file existing yet. Most tests run DPrint in this thread and use its pauses as the clock:
// a callback plays the printer at a chosen pause, and pauses_ shows afterwards how long DPrint
// waited. fiscalSim instead waits in real time for a second process.
class FiscalTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    QString command_;
    QString answer_;
    QList<int> pauses_; // the interval of every pause DPrint made
    QString startDir_;

    // Options that record each pause instead of sleeping; `onPause` gets the pause's number.
    fiscal::Options recording(std::function<void(int)> onPause = {}) {
        fiscal::Options o;
        // The number of checks keeps its default, which noAnswer relies on when it expects 39
        // pauses.
        o.intervalMs = interval;
        // The callback is captured by value because the options outlive this call. What the
        // callback itself captures by reference must live until DPrint returns.
        o.wait = [this, onPause](int ms) {
            // The pause is recorded before the callback runs, so pause numbers start at 1.
            pauses_.append(ms);
            if (onPause)
                onPause(int(pauses_.size()));
        };
        return o;
    }

private Q_SLOTS:
    // Read once, before a test moves into its temporary folder, so that cleanup() has a folder to
    // return to.
    void initTestCase() { startDir_ = QDir::currentPath(); }
    void init() {
        // Assigning the new folder destroys the previous one and removes its files, so no row sees
        // what an earlier row left.
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        command_ = dir_->filePath(QStringLiteral("command.txt"));
        answer_ = dir_->filePath(QStringLiteral("answer.txt"));
        pauses_.clear();
    }
    void cleanup() {
        // The default locale and the current folder belong to the whole process. They are reset
        // here and not in the tests, because a failing check returns early while cleanup() still
        // runs.
        QLocale::setDefault(QLocale::c());
        QDir::setCurrent(startDir_);
    }

    void commandText_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QByteArray>("text");
        // Formatted by this locale, 1234.5 would get a decimal comma. The rows expect the same
        // text as under English, so the command must not follow the default locale.
        const QLocale comma(QLocale::German);
        QTest::newRow("comma locale") << comma << 12.5 << QByteArray("12.50");
        QTest::newRow("point locale") << QLocale(QLocale::English) << 12.5 << QByteArray("12.50");
        QTest::newRow("zero") << comma << 0.0 << QByteArray("0.00");
        QTest::newRow("negative") << comma << -7.5 << QByteArray("-7.50");
        QTest::newRow("three decimals") << comma << 3.456 << QByteArray("3.46");
        QTest::newRow("no thousands separator") << comma << 1234.5 << QByteArray("1234.50");
    }
    void commandText() {
        QFETCH(QLocale, locale);
        QFETCH(double, amount);
        QFETCH(QByteArray, text);
        QLocale::setDefault(locale);
        // The command is a sale line and a total line, each ended by CR LF, with "__" in both
        // where the answer carries the status.
        QCOMPARE(fiscal::commandText(amount), "S,1,______,_,__;Dasaxeleba;" + text +
                                                  ";1.000;1;1;1;0;0;\r\nT,1,______,_,__;\r\n");
    }

    // The answer comes during the wait. A stale answer of an earlier sale is there before the
    // call: it must be deleted, not read.
    void answer_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("onPause");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("status");
        const QString printed = QString::fromLatin1(saleLine("00") + "T,1,______,_,00;\r\n");
        const QString failed = QString::fromLatin1(saleLine("03"));
        QTest::newRow("printed") << saleLine("00") + "T,1,______,_,00;\r\n" << 1 << true << "00";
        // DPrint looks once before it pauses, so an answer written during pause 3 is found by the
        // fourth check.
        QTest::newRow("refused, third pause") << saleLine("01") << 3 << false << "01";
        QTest::newRow("no line end") << QByteArray("S,1,______,_,00;") << 1 << true << "00";
        // Lines are joined with CR LF before counting, so a bare LF or CR counts as two.
        QTest::newRow("LF line") << QByteArray("ABCDEFGHIJK\n00;") << 1 << true << "00";
        QTest::newRow("CR line") << QByteArray("ABCDEFGHIJK\r00;") << 1 << true << "00";
        // The 12 characters take indexes 0 to 11, and the joined CR LF takes 12 and 13. Reading
        // two characters from index 13 therefore gives just the LF.
        QTest::newRow("12 characters") << QByteArray("S,1,______,_") << 1 << false << "\n";
        QTest::newRow("empty") << QByteArray() << 1 << false << "";
        // The mark must be dropped before counting. Counted as a character it would shift the text
        // by one, and the status would read ",0".
        QTest::newRow("UTF-8 with BOM")
            << QByteArray("\xEF\xBB\xBFS,1,______,_,00;") << 1 << true << "00";
        // A Georgian letter is three bytes in UTF-8, so counting 13 bytes would stop inside the
        // fifth letter instead of at "00".
        QTest::newRow("UTF-8 counted in characters")
            << QStringLiteral("ააააააააააააა00;").toUtf8() << 1 << true << "00";
        // A lone 0xE9 is not valid UTF-8, so the bytes are read as Latin-1. The literal is split
        // because a hex escape would take the following "0" as another digit.
        QTest::newRow("Latin-1 when not UTF-8") << QByteArray("S,1,______,_,\xE9"
                                                              "0;")
                                                << 1 << false << QStringLiteral("é0");
        QTest::newRow("UTF-16LE with BOM")
            << encoded(QStringConverter::Utf16LE, printed) << 2 << true << "00";
        QTest::newRow("UTF-16BE with BOM")
            << encoded(QStringConverter::Utf16BE, failed) << 1 << false << "03";
    }
    void answer() {
        QFETCH(QByteArray, answer);
        QFETCH(int, onPause);
        QFETCH(bool, ok);
        QFETCH(QString, status);
        // Code 77 occurs in no row, so a stale answer that is read shows up as a wrong status and
        // as missing pauses.
        writeFile(answer_, saleLine("77"));

        auto answerOnPause = [&](int n) {
            if (n == onPause)
                writeFile(answer_, answer);
        };
        const fiscal::Result r = fiscal::DPrint(12.5, command_, answer_, recording(answerOnPause));
        QCOMPARE(r.status, status);
        QCOMPARE(r.ok, ok);
        // The answer must be picked up by the check right after the pause that brought it, with no
        // further pause.
        QCOMPARE(pauses_.size(), onPause);
        QCOMPARE(readAll(answer_), answer);                     // left in place
        QCOMPARE(readAll(command_), fiscal::commandText(12.5)); // not deleted
    }

    // The first check comes right after the command is written, before any pause. Without a
    // second process the only answer there at once is the command itself, under a shared path.
    void answerAtFirstCheck() {
        const fiscal::Result r = fiscal::DPrint(12.5, command_, command_, recording());
        QVERIFY(pauses_.isEmpty());
        // These are the two placeholders at index 13 of the command's own sale line.
        QCOMPARE(r.status, QStringLiteral("__"));
        QVERIFY(!r.ok);
    }

    // A command file that is still there makes DPrint give up before it touches anything: the old
    // command is not overwritten, and the answer is not deleted as it would be in a normal call.
    void leftoverCommand() {
        writeFile(command_, "left over");
        writeFile(answer_, saleLine("00"));
        const fiscal::Result r = fiscal::DPrint(12.5, command_, answer_, recording());
        QCOMPARE(r.status, QStringLiteral("oldfile"));
        QVERIFY(!r.ok);
        QVERIFY(pauses_.isEmpty());
        QCOMPARE(readAll(command_), QByteArray("left over"));
        QCOMPARE(readAll(answer_), saleLine("00"));
    }

    void noAnswer() {
        QLocale::setDefault(QLocale(QLocale::German));
        // If this old "00" were not deleted first, a printer that is off would be reported as a
        // finished sale.
        writeFile(answer_, saleLine("00"));
        const fiscal::Result r = fiscal::DPrint(12.5, command_, answer_, recording());
        QCOMPARE(r.status, QStringLiteral("off"));
        QVERIFY(!r.ok);
        // 40 checks, the first at once: 39 pauses of the interval given.
        QCOMPARE(pauses_, QList<int>(39, interval));
        QVERIFY(!QFile::exists(answer_));
        QCOMPARE(readAll(command_), saleLine("__") + "T,1,______,_,__;\r\n");
    }

    void emptyPaths() {
        // Qt prints a warning when a file with an empty name is opened or removed. The pattern
        // matches every non-empty warning, so such an attempt fails the test.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        // A file created under a relative name would land in this empty folder and be seen by the
        // last check.
        QVERIFY(QDir::setCurrent(dir_->path()));
        const fiscal::Result r = fiscal::DPrint(12.5, QString(), QString(), recording());
        QCOMPARE(r.status, QStringLiteral("off"));
        QCOMPARE(pauses_.size(), 39);
        QVERIFY(QDir(dir_->path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }

    // An answer that is there but cannot be opened: a Unix socket, which open() refuses even
    // to root.
    void unreadableAnswer() {
        int socketFd = -1;
        // Runs in the first pause, so the socket appears as the answer after the stale-answer step
        // and the first check have passed.
        auto bindSocket = [&](int) {
            const QByteArray path = QFile::encodeName(answer_);
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            // The path must be shorter than the array. The zeroed structure then supplies the
            // terminating null after the copied bytes.
            QVERIFY(size_t(path.size()) < sizeof address.sun_path);
            memcpy(address.sun_path, path.constData(), size_t(path.size()));
            socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
            QVERIFY(socketFd >= 0);
            // Binding is what creates the entry in the file system under the answer's path.
            QVERIFY(bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        };
        const QString message =
            test::errorOf([&] { fiscal::DPrint(12.5, command_, answer_, recording(bindSocket)); });
        // Closing the descriptor does not remove the socket's file; that goes with the temporary
        // folder.
        if (socketFd >= 0)
            ::close(socketFd);
        QVERIFY2(message.contains(answer_), qPrintable(message));
        // The failed open ends the wait at once instead of being taken for an answer that has not
        // come yet.
        QCOMPARE(pauses_.size(), 1);
    }

    void fiscalSim_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("ok");
        QTest::newRow("printed") << "00" << true;
        QTest::newRow("refused") << "01" << false;
    }
    void fiscalSim() {
        QFETCH(QString, code);
        QFETCH(bool, ok);
        const QString answer =
            dir_->filePath(QStringLiteral("out/answer.txt")); // folder made by the sim
        QProcess sim;
        // With --once the sim ends by itself after one sale, which waitForFinished below depends
        // on.
        sim.start(QStringLiteral(VELMORA_FISCAL_SIM),
                  {QStringLiteral("--command"), command_, QStringLiteral("--answer"), answer,
                   QStringLiteral("--code"), code, QStringLiteral("--delay-ms"),
                   QStringLiteral("20"), QStringLiteral("--once")});
        QVERIFY(sim.waitForStarted());

        // Checks every 5 ms for up to 30 s: far more than the sim needs, and still bounded.
        fiscal::Options options;
        options.intervalMs = 5;
        options.checks = 6000;
        const fiscal::Result r = fiscal::DPrint(12.5, command_, answer, options);
        QVERIFY(sim.waitForFinished(30000));
        const QByteArray errors = sim.readAllStandardError();
        QVERIFY2(sim.exitStatus() == QProcess::NormalExit && sim.exitCode() == 0,
                 errors.constData());

        QCOMPARE(r.status, code);
        QCOMPARE(r.ok, ok);
        // The sim returns the sale line with the code filled in and no total line, so the sale
        // line alone must be enough for DPrint.
        QCOMPARE(readAll(answer), saleLine(qPrintable(code)));
        QVERIFY(!QFile::exists(command_)); // taken by the sim
        const QString log = QString::fromUtf8(sim.readAllStandardOutput());
        QVERIFY2(log.contains(QStringLiteral("sale 12.50 answered ") + code), qPrintable(log));
    }

    void fiscalSimRefuses_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("no paths") << QStringList() << "paths are missing";
        QTest::newRow("no answer path")
            << QStringList{QStringLiteral("--command"), QStringLiteral("c.txt")}
            << "paths are missing";
        QTest::newRow("connection file and paths")
            << QStringList{QStringLiteral("--udl"), QStringLiteral("k.udl"),
                           QStringLiteral("--command"), QStringLiteral("c.txt")}
            << "not both";
        QTest::newRow("missing connection file")
            << QStringList{QStringLiteral("--udl"), QStringLiteral("missing.udl")} << "missing.udl";
        // Both paths are given here, so the code's length is the only thing left to refuse.
        QTest::newRow("one-character code")
            << QStringList{QStringLiteral("--command"), QStringLiteral("c.txt"),
                           QStringLiteral("--answer"),  QStringLiteral("a.txt"),
                           QStringLiteral("--code"),    QStringLiteral("0")}
            << "--code";
    }
    void fiscalSimRefuses() {
        QFETCH(QStringList, args);
        QFETCH(QString, mentions);
        // The rows use relative names such as c.txt. From here they point into an empty folder,
        // and the last check shows that a refused start creates nothing.
        QVERIFY(QDir::setCurrent(dir_->path()));
        QString output;
        QVERIFY(test::runTool(QStringLiteral(VELMORA_FISCAL_SIM), args, &output) > 0);
        QVERIFY2(output.contains(mentions), qPrintable(output));
        QVERIFY(QDir(dir_->path()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(FiscalTest)
#include "tst_fiscal.moc"
