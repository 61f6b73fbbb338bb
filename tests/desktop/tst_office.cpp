// The printed bill and the report export against a real, headless office, with the
// installation's templates beside the program and copies printed to PDF files.
#include "billing.h"
#include "fiscal.h"
#include "sheet.h"
#include "sheetreadback.h"
#include "spreadsheets.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;

namespace {

QByteArray digest(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

orders::OrderLine line(int dish, const QString& name, double quantity, double price) {
    orders::OrderLine l;
    l.id = dish;
    l.kerdziN = dish;
    l.kerdziDas = name;
    l.raodenoba = quantity;
    l.gfasi = price;
    l.usernum = 42;
    return l;
}

QTableWidgetItem* valueItem(const QVariant& value) {
    auto* item = new QTableWidgetItem(value.toString());
    item->setData(desktop::rawValueRole, value);
    return item;
}

// A one-sheet PDF as pdftotext reads it: page count and size, the words in reading order
// with their boxes (points, y from the top), and the text with single spaces.
struct Pdf {
    struct Word {
        QString text;
        double top = 0, bottom = 0;
        double size() const { return bottom - top; }
    };
    int pages = 0;
    double width = 0, height = 0;
    QList<Word> words;
    QString text;

    // The first word with this text; an empty one when there is none.
    Word word(const QString& w) const {
        for (const Word& candidate : words)
            if (candidate.text == w)
                return candidate;
        return {};
    }

    static Pdf read(const QString& path) {
        QProcess tool;
        tool.start(QStringLiteral("pdftotext"),
                   {QStringLiteral("-bbox"), path, QStringLiteral("-")});
        tool.waitForFinished(60000);
        const QString html = QString::fromUtf8(tool.readAllStandardOutput());
        Pdf pdf;
        static const QRegularExpression page(
            QStringLiteral("<page width=\"([\\d.]+)\" height=\"([\\d.]+)\""));
        for (auto m = page.globalMatch(html); m.hasNext();) {
            const auto found = m.next();
            ++pdf.pages;
            pdf.width = found.captured(1).toDouble();
            pdf.height = found.captured(2).toDouble();
        }
        static const QRegularExpression word(QStringLiteral(
            "<word xMin=\"[\\d.]+\" yMin=\"([\\d.]+)\" xMax=\"[\\d.]+\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
        QStringList texts;
        for (auto m = word.globalMatch(html); m.hasNext();) {
            const auto found = m.next();
            const QString text = found.captured(3)
                                     .replace(QStringLiteral("&amp;"), QStringLiteral("&"))
                                     .replace(QStringLiteral("&quot;"), QStringLiteral("\""));
            pdf.words.append({text, found.captured(1).toDouble(), found.captured(2).toDouble()});
            texts << text;
        }
        pdf.text = texts.join(u' ');
        return pdf;
    }
};

} // namespace

class OfficeTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString bin = QCoreApplication::applicationDirPath();

    QStringList pdfs() {
        return QDir(dir.filePath(QStringLiteral("pdf"))).entryList({QStringLiteral("*.pdf")});
    }

private Q_SLOTS:
    void initTestCase() {
        sheet::OfficeOptions options = sheet::Office::instance().options();
        options.pdfFolder = dir.filePath(QStringLiteral("pdf"));
        // Generous limits: the test waits for the office, it never measures it.
        options.callTimeout = std::chrono::minutes(2);
        options.startTimeout = std::chrono::minutes(3);
        sheet::Office::instance().configure(options);
    }

    // The bill on the installation's template: the cells as typed input (numbers become
    // numbers), the J formula with the divisor of A2, the bold totals, the fiscal sale of the
    // grand total, two PDF copies, and the template unchanged.
    void bill_data() {
        QTest::addColumn<QString>("a2");   // typed into A2 first; empty: the template's
        QTest::addColumn<double>("h6");    // typed into H6 first; 0: none
        QTest::addColumn<QVariant>("j6");
        QTest::newRow("template divisor") << QString() << 0.0 << QVariant(10.0);
        QTest::newRow("divisor 2.5 and H6") << QStringLiteral("2.5") << 1.0 << QVariant(4.0);
    }
    void bill() {
        QFETCH(QString, a2);
        QFETCH(double, h6);
        QFETCH(QVariant, j6);
        const QString path = QDir(bin).filePath(billing::templateName);
        QVERIFY2(QFile::exists(path), qPrintable(path));
        const QByteArray before = digest(path);
        const int printedBefore = int(pdfs().size());

        std::shared_ptr<sheet::Workbook> workbook = sheet::Office::instance().fromTemplate(path);
        if (!a2.isEmpty())
            workbook->input(QStringLiteral("A2"), a2);
        if (h6 != 0)
            workbook->values(QStringLiteral("H6"), {{h6}});
        const std::vector<orders::OrderLine> lines{line(12, QStringLiteral("ხინკალი"), 1.5, 10),
                                                   line(3, QStringLiteral("ლუდი"), 2, 5)};
        const billing::Bill bill = billing::makeBill(lines, 10, true);
        double sold = 0;
        billing::printBill(
            *desktop::billSheet(workbook), bill, QStringLiteral("ნიკა"), 10, true,
            [&](double amount) {
                sold = amount;
                return fiscal::Result{true, QStringLiteral("00")};
            },
            QLocale().decimalPoint().front());

        QCOMPARE(sold, 27.5);
        QCOMPARE(sheet::ReadBack::value(*workbook, QStringLiteral("D3")),
                 QVariant(QStringLiteral("ნიკა")));
        QCOMPARE(sheet::ReadBack::value(*workbook, QStringLiteral("B6")), QVariant(12.0));
        QCOMPARE(sheet::ReadBack::value(*workbook, QStringLiteral("C6")),
                 QVariant(QStringLiteral("ხინკალი")));
        QCOMPARE(sheet::ReadBack::value(*workbook, QStringLiteral("D6")), QVariant(1.5));
        QCOMPARE(sheet::ReadBack::value(*workbook, QStringLiteral("F7")), QVariant(10.0));
        QCOMPARE(sheet::ReadBack::value(*workbook, QStringLiteral("J6")), j6);
        // Two lines: the labels in rows 10 to 12, the order in row 14, thanks in row 15.
        QCOMPARE(sheet::ReadBack::value(*workbook, QStringLiteral("C11")),
                 QVariant(QStringLiteral("მომსახურება 10%")));
        QCOMPARE(sheet::ReadBack::value(*workbook, QStringLiteral("E10")), QVariant(25.0));
        QCOMPARE(sheet::ReadBack::value(*workbook, QStringLiteral("E11")), QVariant(2.5));
        QCOMPARE(sheet::ReadBack::value(*workbook, QStringLiteral("J12")), QVariant(27.5));
        QCOMPARE(sheet::ReadBack::value(*workbook, QStringLiteral("E14")),
                 QVariant(QStringLiteral("შეკვეთა 42")));
        QCOMPARE(sheet::ReadBack::value(*workbook, QStringLiteral("C15")),
                 QVariant(QStringLiteral("მადლობთ რომ გვეწვიეთ! ")));
        QVERIFY(sheet::ReadBack::isBold(*workbook, QStringLiteral("C12:J14")));
        QVERIFY(!sheet::ReadBack::isBold(*workbook, QStringLiteral("C10")));
        QCOMPARE(int(pdfs().size()), printedBefore + 2);
        workbook->close();
        QCOMPARE(digest(path), before);
    }

    // The receipt as the printer gets it, read back from the PDF: a quantity with three
    // decimals and a 40-character dish name in full, the column titles in one size, and one
    // 80 mm page that ends just below the thanks line, longer by the rows of every line more.
    void receipt() {
        const QString name = QStringLiteral("მინერალური წყალი „ნაბეღლავი“ ცივი, 0,5 ლ");
        QCOMPARE(name.size(), 40);
        const auto print = [&](int extraLines) {
            std::vector<orders::OrderLine> lines{line(7, QStringLiteral("მწვადი"), 1.347, 15),
                                                 line(31, name, 2, 3.5)};
            for (int i = 0; i < extraLines; ++i)
                lines.push_back(line(40 + i, QStringLiteral("ლუდი"), 1, 5));
            std::shared_ptr<sheet::Workbook> workbook =
                sheet::Office::instance().fromTemplate(QDir(bin).filePath(billing::templateName));
            billing::printBill(
                *desktop::billSheet(workbook), billing::makeBill(lines, 10, true),
                QStringLiteral("ნიკა"), 10, true, [](double) { return fiscal::Result{}; },
                QLocale().decimalPoint().front());
            return Pdf::read(workbook->lastPdf());
        };
        const Pdf shortBill = print(0);
        const Pdf longBill = print(6);
        for (const Pdf* pdf : {&shortBill, &longBill}) {
            QCOMPARE(pdf->pages, 1);
            QVERIFY2(qAbs(pdf->width - 80 / 25.4 * 72) < 0.5, qPrintable(QString::number(pdf->width)));
            // 1.347 × 15: the quantity and the line's amount as written, not rounded to fit.
            for (const char* number : {"1[.,]347", "20[.,]205"})
                QVERIFY2(pdf->text.contains(QRegularExpression(QStringLiteral("(^| )%1( |$)")
                                                                   .arg(QLatin1String(number)))),
                         qPrintable(pdf->text));
            QVERIFY2(pdf->text.contains(name), qPrintable(pdf->text));
            // The page ends within the bottom margin and a little room below the thanks line.
            const Pdf::Word thanks = pdf->word(QStringLiteral("გვეწვიეთ!"));
            QVERIFY2(thanks.bottom > 0 && pdf->height - thanks.bottom < 8 / 25.4 * 72,
                     qPrintable(QStringLiteral("%1 of %2").arg(thanks.bottom).arg(pdf->height)));
            const QList<double> titles{pdf->word(QStringLiteral("№")).size(),
                                       pdf->word(QStringLiteral("დასახელება")).size(),
                                       pdf->word(QStringLiteral("რაოდ.")).size(),
                                       pdf->word(QStringLiteral("ფასი")).size(),
                                       pdf->word(QStringLiteral("თანხა")).size()};
            for (double size : titles)
                QVERIFY2(qAbs(size - titles[1]) < 0.3, qPrintable(QString::number(size)));
        }
        const double rowHeight = longBill.word(QStringLiteral("ლუდი")).size();
        QVERIFY(longBill.height - shortBill.height > 6 * rowHeight);
        QVERIFY(longBill.height < 297 / 25.4 * 72);
    }

    // The export: A1 the title, row 3 the titles from B, row 4 on the raw values; a column
    // without a title gets neither title nor values.
    void exportGrid() {
        QTableWidget grid(2, 6);
        grid.setHorizontalHeaderLabels({QStringLiteral("დასახელება"), QStringLiteral("რაოდენობა"),
                                        QStringLiteral("თარიღი"), QStringLiteral("ფასი"),
                                        QStringLiteral("შენიშვნა"), QString()});
        const QVariantList first{QStringLiteral("მწვადი"), 2.5, QDate(2026, 12, 15), 15,
                                 QStringLiteral("=1+1"), QStringLiteral("hidden")};
        for (int c = 0; c < 6; ++c)
            grid.setItem(0, c, valueItem(first[c]));
        grid.setItem(1, 0, new QTableWidgetItem(QStringLiteral("ლუდი")));
        const QString path = QDir(bin).filePath(QStringLiteral("R_konsignacia.xls"));
        const std::unique_ptr<sheet::Workbook> workbook =
            desktop::exportGrid(QStringLiteral("კონსიგნაცია"), path, *grid.model());

        QCOMPARE(sheet::ReadBack::value(*workbook, QStringLiteral("A1")),
                 QVariant(QStringLiteral("კონსიგნაცია")));
        QCOMPARE(sheet::ReadBack::value(*workbook, QStringLiteral("B3")),
                 QVariant(QStringLiteral("დასახელება")));
        QCOMPARE(sheet::ReadBack::value(*workbook, QStringLiteral("F3")),
                 QVariant(QStringLiteral("შენიშვნა")));
        QVERIFY(sheet::ReadBack::value(*workbook, QStringLiteral("G3")).isNull());
        QCOMPARE(sheet::ReadBack::value(*workbook, QStringLiteral("B4")),
                 QVariant(QStringLiteral("მწვადი")));
        QCOMPARE(sheet::ReadBack::value(*workbook, QStringLiteral("C4")), QVariant(2.5));
        QCOMPARE(sheet::ReadBack::value(*workbook, QStringLiteral("D4")).toDate(),
                 QDate(2026, 12, 15));
        QCOMPARE(sheet::ReadBack::value(*workbook, QStringLiteral("E4")), QVariant(15.0));
        QCOMPARE(sheet::ReadBack::value(*workbook, QStringLiteral("F4")),
                 QVariant(QStringLiteral("=1+1")));
        QVERIFY(sheet::ReadBack::value(*workbook, QStringLiteral("G4")).isNull());
        QCOMPARE(sheet::ReadBack::value(*workbook, QStringLiteral("B5")),
                 QVariant(QStringLiteral("ლუდი")));
        QVERIFY(sheet::ReadBack::value(*workbook, QStringLiteral("C5")).isNull());

        // Georgian cells: the date as the grids show it, in the Georgian locale; Georgian text,
        // not underlined by a spell check.
        const sheet::ReadBack::CellLook date =
            sheet::ReadBack::look(*workbook, QStringLiteral("D4"));
        QCOMPARE(date.format, QStringLiteral("DD.MM.YYYY"));
        QCOMPARE(date.formatLocale, QStringLiteral("ka-GE"));
        QCOMPARE(workbook->text(QStringLiteral("D4")), QStringLiteral("15.12.2026"));
        QCOMPARE(sheet::ReadBack::look(*workbook, QStringLiteral("B4")).language,
                 QStringLiteral("ka-GE"));
        QCOMPARE(sheet::ReadBack::look(*workbook, QStringLiteral("A1")).language,
                 QStringLiteral("ka-GE"));
        QVERIFY(!sheet::ReadBack::autoSpellCheck(*workbook));
    }

    // ".xls" before ".xlsx"; neither: no template, and the export does nothing.
    void exportTemplates() {
        QTemporaryDir folder;
        const QString xls = folder.filePath(QStringLiteral("R_test.xls"));
        const QString xlsx = folder.filePath(QStringLiteral("R_test.xlsx"));
        QFile::copy(QDir(bin).filePath(QStringLiteral("R_migeba.xls")), xlsx);
        QCOMPARE(desktop::exportTemplate(folder.path(), QStringLiteral("R_test")), xlsx);
        QFile::copy(QDir(bin).filePath(QStringLiteral("R_migeba.xls")), xls);
        QCOMPARE(desktop::exportTemplate(folder.path(), QStringLiteral("R_test")), xls);
        QCOMPARE(desktop::exportTemplate(folder.path(), QStringLiteral("R_none")), QString());

        QTableWidget empty(0, 3);
        desktop::excellgo(QStringLiteral("x"), QStringLiteral("R_test"), &empty, folder.path());
        desktop::excellgo(QStringLiteral("x"), QStringLiteral("R_none"), &empty, folder.path());
        desktop::excellgo(QStringLiteral("x"), QStringLiteral("R_test"), nullptr, folder.path());
    }
};

QTEST_MAIN(OfficeTest)
#include "tst_office.moc"
