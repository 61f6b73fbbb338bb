// The spreadsheet layer against a real, headless office: one office shared by the test
// functions, workbooks from a flat ODS template written here, printing to PDF files.
#include "sheet.h"
#include "sheetreadback.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <csignal>

using namespace velmora;
using sheet::Office;
using sheet::Workbook;

namespace {

// Whether every thread of a process has stopped (a signal is acted on when a thread next
// runs, which on a busy machine can be after the next request has reached it).
bool stopped(qint64 pid) {
    // The kernel lists one directory per thread here, so a stop is confirmed for the whole process
    // and not just its first thread.
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList threads = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // No entries means the process is gone or cannot be read, which must not count as stopped.
    if (threads.isEmpty())
        return false;
    for (const QString& t : threads) {
        QFile stat(tasks.filePath(t + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = stat.readAll();
        // "pid (name) S ...": the state follows the name's closing parenthesis.
        const qsizetype close = text.lastIndexOf(')');
        // The last parenthesis is used because a process name may contain one itself. In "12 (ab)
        // T 1" it is at index 6, and the state letter at 6 + 2 = 8; T means stopped by a signal.
        if (close < 0 || close + 2 >= text.size() || text.at(close + 2) != 'T')
            return false;
    }
    return true;
}

// The two locales differ in their decimal mark, point against comma, so that rows run under both
// show what depends on the default locale and what does not.
const QLocale pointLocale(QLocale::English, QLocale::UnitedStates);
const QLocale commaLocale(QLocale::German, QLocale::Germany);

// A template of two sheets; only the first is ever printed.
const char templateText[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet>
  <table:table table:name="ანგარიში">
   <table:table-row><table:table-cell office:value-type="string"><text:p>რესტორანი</text:p></table:table-cell></table:table-row>
  </table:table>
  <table:table table:name="Other">
   <table:table-row><table:table-cell office:value-type="string"><text:p>SECONDSHEET</text:p></table:table-cell></table:table-row>
  </table:table>
 </office:spreadsheet></office:body>
</office:document>
)";

// Gives empty bytes for a file that cannot be opened, so a caller cannot tell that from an empty
// file.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The settings file of a running office's profile, found from its command line.
QString profileSettings(qint64 pid) {
    // The kernel separates the arguments in cmdline with NUL bytes, not spaces, so paths with
    // spaces stay whole.
    const QList<QByteArray> args = readAll(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0');
    for (const QByteArray& a : args)
        if (a.startsWith("-env:UserInstallation="))
            return QUrl(QString::fromUtf8(a.mid(int(qstrlen("-env:UserInstallation=")))))
                       .toLocalFile() +
                   QStringLiteral("/user/registrymodifications.xcu");
    // Empty when the process is gone or was started without that argument; the caller has to
    // check.
    return QString();
}

// The last argument "-" sends the text to standard output, where it is read as UTF-8. A tool that
// does not start, or runs over a minute, gives an empty string, so the checks for expected text
// then fail.
QString pdfText(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"),
            {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    if (!p.waitForFinished(60000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// Each test function takes its own workbook from the one shared office, so cells written by one
// are not seen by another. What they do share is the office itself, its options and the default
// locale; cleanup() puts the last two back after each function and data row.
class SheetTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString templatePath;
    // The template's bytes as first written, kept to compare with the file when all functions have
    // run.
    QByteArray templateBytes;
    // The normal limits. A test that needs others changes a copy, so that cleanup() can restore
    // these.
    sheet::OfficeOptions options;

    // The caller owns the workbook. After an office has died or been given up, this same call is
    // what brings up its successor, which the last tests rely on.
    std::unique_ptr<Workbook> workbook() { return Office::instance().fromTemplate(templatePath); }

private Q_SLOTS:
    // Runs once before the other functions. The template must exist and the options must be set
    // before the office is started, as later functions use both without further checks.
    void initTestCase() {
        QVERIFY(dir.isValid());
        templatePath = dir.filePath(QStringLiteral("bill.fods"));
        QFile f(templatePath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(templateText);
        f.close();
        templateBytes = readAll(templatePath);
        // Generous limits: the tests wait for the office, they never measure it.
        options.pdfFolder = dir.filePath(QStringLiteral("pdf"));
        options.callTimeout = std::chrono::minutes(2);
        options.startTimeout = std::chrono::minutes(3);
        Office::instance().configure(options);
        // Nothing in the options asks for a display, so the office is expected to report none.
        QVERIFY(!Office::instance().hasDisplay());
        Office::instance().startInBackground();
    }
    // Runs after every function and data row, also after a failed check has left the function
    // early, so a German locale or a two-second limit cannot leak into the next one.
    void cleanup() {
        QLocale::setDefault(QLocale::c());
        Office::instance().configure(options);
    }
    void cleanupTestCase() {
        QCOMPARE(readAll(templatePath), templateBytes); // the template never changes
    }

    // Eight rows for each of the two locales and one more for the point locale, 17 in all. The
    // type held in "value" matters: a double means the cell must hold a number, a string that it
    // must hold text.
    void input_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QVariant>("value");
        for (const QLocale& locale : {pointLocale, commaLocale}) {
            // The number is typed with the locale's own mark, "12.5" or "12,5", and both must give
            // 12.5.
            const QString point = locale.decimalPoint();
            const QString tag = locale.name() + QLatin1Char(' ');
            QTest::newRow(qPrintable(tag + "decimal"))
                << locale << QString(QStringLiteral("12") + point + QStringLiteral("5"))
                << QVariant(12.5);
            QTest::newRow(qPrintable(tag + "negative"))
                << locale << QString(QStringLiteral("-0") + point + QStringLiteral("125"))
                << QVariant(-0.125);
            QTest::newRow(qPrintable(tag + "integer")) << locale << "7" << QVariant(7.0);
            // Formulas keep one notation in both locales: commas separate arguments and the point
            // is the decimal mark. ROUND(2.345,2) is 2.35, so the sum is 1 + 2 + 2.35 = 5.35. Read
            // with a decimal comma, "1,2" would be one number.
            QTest::newRow(qPrintable(tag + "formula with commas"))
                << locale << "=SUM(1,2,ROUND(2.345,2))" << QVariant(5.35);
            // The comma within the quotes belongs to the text and must survive whatever is done to
            // the separators; the condition 1 is true, so the result is "a,b".
            QTest::newRow(qPrintable(tag + "comma in quoted text"))
                << locale << "=IF(1,\"a,b\",\"c\")" << QVariant(QStringLiteral("a,b"));
            QTest::newRow(qPrintable(tag + "Georgian text"))
                << locale << "ხაჭაპური, 2 ც" << QVariant(QStringLiteral("ხაჭაპური, 2 ც"));
            // A spreadsheet left to itself may turn this into a date.
            QTest::newRow(qPrintable(tag + "date-like text stays text"))
                << locale << "1/2" << QVariant(QStringLiteral("1/2"));
            QTest::newRow(qPrintable(tag + "lone equals sign is text"))
                << locale << "=" << QVariant(QStringLiteral("="));
        }
        // Only for the point locale, where the comma would be the grouping mark: the entry must
        // stay text and not become 1000.5.
        QTest::newRow("thousands grouping is no number")
            << pointLocale << "1,000.5" << QVariant(QStringLiteral("1,000.5"));
    }
    void input() {
        QFETCH(QLocale, locale);
        QFETCH(QString, typed);
        QFETCH(QVariant, value);
        // input() is given no locale, so the default one has to be set before it is called.
        QLocale::setDefault(locale);
        auto book = workbook();
        book->input(QStringLiteral("B3"), typed);
        const QVariant got = sheet::ReadBack::value(*book, QStringLiteral("B3"));
        if (value.typeId() == QMetaType::Double) {
            QCOMPARE(got.typeId(), QMetaType::Double);
            QCOMPARE(got.toDouble(), value.toDouble());
        } else {
            QCOMPARE(got, value);
            // For text the cell must also show exactly what it holds.
            QCOMPARE(book->text(QStringLiteral("B3")), value.toString());
        }
    }

    void textShowsTemplateAndNumbers() {
        auto book = workbook();
        QCOMPARE(book->text(QStringLiteral("A1")), QStringLiteral("რესტორანი"));
        // A cell never written shows an empty text, and its value reads back as an invalid
        // QVariant rather than an empty string.
        QCOMPARE(book->text(QStringLiteral("Z99")), QString());
        QCOMPARE(sheet::ReadBack::value(*book, QStringLiteral("Z99")), QVariant());
        book->input(QStringLiteral("A2"), QStringLiteral("42"));
        book->input(QStringLiteral("A3"), QStringLiteral("=A2*2"));
        // The formula is up to date without any separate step: 42 * 2 = 84.
        QCOMPARE(book->text(QStringLiteral("A3")), QStringLiteral("84"));
    }

    void inputBlock() {
        QLocale::setDefault(commaLocale);
        auto book = workbook();
        // B2 is the top left corner, so the first row fills B2:E2 and the next ones start at B3,
        // B4 and B5. With the comma locale "3,5" is 3.5, so E2 is 2 * 3.5 = 7, and E3, which adds
        // 10 to it, is 17.
        book->inputBlock(QStringLiteral("B2"),
                         {{QStringLiteral("ლობიანი"), QStringLiteral("2"), QStringLiteral("3,5"),
                           QStringLiteral("=C2*D2")},
                          {QStringLiteral("'quoted"), QStringLiteral("1/2"), QString(),
                           QStringLiteral("=SUM(E2,10)")},
                          {QStringLiteral("TRUE")}, // a short row: the rest stays empty
                          {QStringLiteral("0,000001"), QStringLiteral("-12345678901234,5"),
                           QStringLiteral("1e21")}});
        QCOMPARE(sheet::ReadBack::value(*book, QStringLiteral("B2")),
                 QVariant(QStringLiteral("ლობიანი")));
        QCOMPARE(sheet::ReadBack::value(*book, QStringLiteral("C2")), QVariant(2.0));
        QCOMPARE(sheet::ReadBack::value(*book, QStringLiteral("D2")), QVariant(3.5));
        QCOMPARE(sheet::ReadBack::value(*book, QStringLiteral("E2")), QVariant(7.0));
        // The leading apostrophe stays part of the text; it is not taken as a spreadsheet's mark
        // for text.
        QCOMPARE(sheet::ReadBack::value(*book, QStringLiteral("B3")),
                 QVariant(QStringLiteral("'quoted")));
        QCOMPARE(sheet::ReadBack::value(*book, QStringLiteral("C3")),
                 QVariant(QStringLiteral("1/2")));
        // An empty string in the block gives an empty cell, not a cell with an empty text.
        QCOMPARE(sheet::ReadBack::value(*book, QStringLiteral("D3")), QVariant());
        QCOMPARE(sheet::ReadBack::value(*book, QStringLiteral("E3")), QVariant(17.0));
        // The word stays text and does not become a logical value.
        QCOMPARE(sheet::ReadBack::value(*book, QStringLiteral("B4")),
                 QVariant(QStringLiteral("TRUE")));
        QCOMPARE(sheet::ReadBack::value(*book, QStringLiteral("E4")), QVariant());
        // Numbers pass as exact texts whatever their size.
        QCOMPARE(sheet::ReadBack::value(*book, QStringLiteral("B5")), QVariant(0.000001));
        QCOMPARE(sheet::ReadBack::value(*book, QStringLiteral("C5")), QVariant(-12345678901234.5));
        QCOMPARE(sheet::ReadBack::value(*book, QStringLiteral("D5")), QVariant(1e21));
    }

    void values() {
        auto book = workbook();
        const QDate day(2026, 12, 15);
        const QDateTime moment(QDate(2026, 1, 2), QTime(13, 45, 30));
        book->input(QStringLiteral("D3"), QStringLiteral("old")); // replaced by an empty cell
        // Unlike input(), values() takes each QVariant by its type and parses nothing, so "=1+1"
        // and "12,5" stay text. The second row lands on B3:E3, where the date-time replaces the
        // text already in D3.
        book->values(QStringLiteral("B2"),
                     {{12.5, QStringLiteral("ხინკალი"), day, 3},
                      {QVariant(), QStringLiteral("=1+1"), moment, qint64(1) << 40},
                      {0.1 + 0.2, QStringLiteral("12,5"), day.addDays(1)}});
        QCOMPARE(sheet::ReadBack::value(*book, QStringLiteral("B2")), QVariant(12.5));
        QCOMPARE(sheet::ReadBack::value(*book, QStringLiteral("C2")),
                 QVariant(QStringLiteral("ხინკალი")));
        QCOMPARE(sheet::ReadBack::value(*book, QStringLiteral("D2")), QVariant(day));
        QCOMPARE(sheet::ReadBack::value(*book, QStringLiteral("E2")), QVariant(3.0));
        QCOMPARE(sheet::ReadBack::value(*book, QStringLiteral("B3")), QVariant());
        QCOMPARE(sheet::ReadBack::value(*book, QStringLiteral("C3")),
                 QVariant(QStringLiteral("=1+1")));
        QCOMPARE(sheet::ReadBack::value(*book, QStringLiteral("D3")), QVariant(moment));
        // Whole numbers come back as doubles. 2 to the power of 40 is far below 2 to the power of
        // 53, so nothing is lost on the way.
        QCOMPARE(sheet::ReadBack::value(*book, QStringLiteral("E3")),
                 QVariant(double(qint64(1) << 40)));
        QCOMPARE(sheet::ReadBack::value(*book, QStringLiteral("B4")).toDouble(), 0.1 + 0.2);
        QCOMPARE(sheet::ReadBack::value(*book, QStringLiteral("C4")),
                 QVariant(QStringLiteral("12,5")));
        QCOMPARE(sheet::ReadBack::value(*book, QStringLiteral("D4")), QVariant(day.addDays(1)));
        // Dates and date-times written as the desk shows them, in the Georgian locale.
        QCOMPARE(book->text(QStringLiteral("D2")), QStringLiteral("15.12.2026"));
        // The cell shows no seconds, but the value compared above still has its 30: only the
        // display is shortened.
        QCOMPARE(book->text(QStringLiteral("D3")), QStringLiteral("02.01.2026 13:45"));
        QCOMPARE(sheet::ReadBack::look(*book, QStringLiteral("D3")).formatLocale,
                 QStringLiteral("ka-GE"));
        // The third row has three values, B4 to D4, so the fourth column stays empty.
        QCOMPARE(sheet::ReadBack::value(*book, QStringLiteral("E4")), QVariant());
    }

    // The office of a Georgian desk, in its profile once it answers: menus in Georgian,
    // Georgian as the language of new text, no automatic spell checking.
    void georgianProfile() {
        // Having a workbook proves that the office answers; only then is its profile looked at.
        auto book = workbook();
        // The template's text has no language of its own: it takes the office's.
        QCOMPARE(sheet::ReadBack::look(*book, QStringLiteral("A1")).language,
                 QStringLiteral("ka-GE"));
        const QString file = profileSettings(Office::instance().processId());
        QVERIFY(!file.isEmpty());
        const QByteArray settings = readAll(file);
        // Each entry is the path of a settings item, the name of its property and the expected
        // value.
        const char* expected[][3] = {
            {"/org.openoffice.Office.Linguistic/General", "UILocale", "ka"},
            {"/org.openoffice.Setup/L10N", "ooLocale", "ka"},
            {"/org.openoffice.Office.Linguistic/General", "DefaultLocale", "ka-GE"},
            {"/org.openoffice.Office.Linguistic/SpellChecking", "IsSpellAuto", "false"},
        };
        for (const auto& [path, name, value] : expected) {
            // The item is matched as exact bytes, so the order of the attributes and the lack of
            // spaces count too. The closing tags are left out because the value is all that
            // matters.
            const QByteArray item = QByteArray("<item oor:path=\"") + path +
                                    "\"><prop oor:name=\"" + name + "\" oor:op=\"fuse\"><value>" +
                                    value + "</value>";
            QVERIFY2(settings.contains(item), item.constData());
        }
    }

    void bold() {
        auto book = workbook();
        QVERIFY(!sheet::ReadBack::isBold(*book, QStringLiteral("C11")));
        book->bold(QStringLiteral("C11:J13"));
        QVERIFY(sheet::ReadBack::isBold(*book, QStringLiteral("C11:J13")));
        QVERIFY(sheet::ReadBack::isBold(*book, QStringLiteral("J13")));
        // Row 10 was not made bold, so a range that is bold only in part must not count as bold.
        QVERIFY(!sheet::ReadBack::isBold(*book, QStringLiteral("C10:J13")));
        // K is the first column to the right of the range: the format must not spill over its
        // edge.
        QVERIFY(!sheet::ReadBack::isBold(*book, QStringLiteral("K11")));
    }

    void printsFirstSheetToNewPdfs() {
        auto book = workbook();
        // The formula gives ROUND(2 * 4.5, 0) = 9, the digit looked for in the PDF, so the printed
        // page has to hold a calculated result.
        book->inputBlock(QStringLiteral("A3"), {{QStringLiteral("ჩიხირთმა"), QStringLiteral("2"),
                                                 QStringLiteral("=ROUND(B3*4.5,0)")}});
        book->print();
        // lastPdf() changes with each print, so the path is taken before the next one. Two prints
        // must give two files, the second not replacing the first.
        const QString first = book->lastPdf();
        book->print();
        const QString second = book->lastPdf();
        QVERIFY(first != second);
        const QStringList files = QDir(options.pdfFolder).entryList({QStringLiteral("*.pdf")});
        QVERIFY2(files.size() >= 2, qPrintable(files.join(u' ')));
        for (const QString& pdf : {first, second}) {
            QVERIFY(QFileInfo(pdf).size() > 0);
            const QString text = pdfText(pdf);
            QVERIFY2(text.contains(QStringLiteral("რესტორანი")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("ჩიხირთმა")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("9")), qPrintable(text));
            QVERIFY2(!text.contains(QStringLiteral("SECONDSHEET")), qPrintable(text));
        }
    }

    void closedAndMissing() {
        auto book = workbook();
        book->close();
        book->close(); // twice is harmless
        // A closed workbook must report an error rather than reach for a document that is gone.
        QVERIFY_THROWS_EXCEPTION(sheet::Error, book->text(QStringLiteral("A1")));
        QVERIFY_THROWS_EXCEPTION(sheet::Error, Office::instance().fromTemplate(
                                                   dir.filePath(QStringLiteral("none.fods"))));
        // The failed load just before must not have harmed the office: it still has to give a new
        // workbook.
        auto other = workbook();
        QVERIFY_THROWS_EXCEPTION(sheet::Error, other->text(QStringLiteral("no such cell")));
        QCOMPARE(other->text(QStringLiteral("A1")), QStringLiteral("რესტორანი")); // still usable
    }

    // A hanging office is given up after the call time limit and replaced on the next use.
    void callTimeout() {
        auto book = workbook();
        // Asked for after the workbook exists, when an office is certain to be running.
        const qint64 pid = Office::instance().processId();
        QVERIFY(pid > 0);
        auto quick = options;
        quick.callTimeout = std::chrono::seconds(2);
        Office::instance().configure(quick);
        // SIGSTOP freezes the office but leaves its connections open, so a call sees silence and
        // not a broken connection. That is the case the time limit is for.
        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
        QTRY_VERIFY(stopped(pid));
        int pauses = 0;
        // Counts how often the waiting call hands over control. It refers to a local variable, so
        // the options holding it must be replaced before the office is used after this function;
        // the later configure() or cleanup() does that.
        quick.pause = [&pauses](int ms) {
            ++pauses;
            QThread::msleep(ms);
        };
        Office::instance().configure(quick);
        try {
            book->input(QStringLiteral("A1"), QStringLiteral("x"));
            QFAIL("no error from a stopped office");
        } catch (const sheet::Error& e) {
            QVERIFY(!e.message().isEmpty());
        }
        QVERIFY(pauses > 0);
        // Signal 0 sends nothing and only asks whether the process exists. A dead child not yet
        // waited for would still exist, so -1 also shows that it was reaped.
        QCOMPARE(::kill(pid_t(pid), 0), -1); // killed, not left stopped
        QVERIFY_THROWS_EXCEPTION(sheet::Error, book->text(QStringLiteral("A1")));
        // The usual limits come back first, since a new office has to start and load the template,
        // which may take longer than two seconds.
        Office::instance().configure(options);
        auto fresh = workbook();
        QVERIFY(Office::instance().processId() != pid);
        QCOMPARE(fresh->text(QStringLiteral("A1")), QStringLiteral("რესტორანი"));
    }

    // A killed office fails the workbooks it had, and the next workbook comes from a new
    // office, whether or not a call noticed the death first.
    void killedOffice_data() {
        QTest::addColumn<bool>("callFirst");
        QTest::newRow("a call notices first") << true;
        QTest::newRow("a new workbook at once") << false;
    }
    void killedOffice() {
        QFETCH(bool, callFirst);
        auto book = workbook();
        book->input(QStringLiteral("A5"), QStringLiteral("5"));
        const qint64 pid = Office::instance().processId();
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        // In the other row nothing has touched the dead office yet, so fromTemplate() has to find
        // out by itself and start a new one.
        if (callFirst)
            QVERIFY_THROWS_EXCEPTION(sheet::Error,
                                     book->input(QStringLiteral("A6"), QStringLiteral("6")));
        auto fresh = workbook();
        QVERIFY(Office::instance().processId() != pid);
        fresh->input(QStringLiteral("A6"), QStringLiteral("6"));
        QCOMPARE(sheet::ReadBack::value(*fresh, QStringLiteral("A6")), QVariant(6.0));
        // The old workbook stays lost although an office is running again: it must not be carried
        // over to the new process.
        QVERIFY_THROWS_EXCEPTION(sheet::Error, book->text(QStringLiteral("A5")));
        book.reset(); // the lost workbook goes quietly
    }
};

QTEST_MAIN(SheetTest)
#include "tst_sheet.moc"
