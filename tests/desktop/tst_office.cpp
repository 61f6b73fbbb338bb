// The printed bill and the report export against a real, headless office, with the
// installation's templates beside the program and copies printed to PDF files.
#include "billing.h"
#include "office.h"
#include "sheet.h"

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
            *desktop::billSheet(workbook), bill, lines, QStringLiteral("ნიკა"), 10, true,
            [&](double amount) {
                sold = amount;
                return fiscal::Result{true, QStringLiteral("00")};
            },
            QLocale().decimalPoint().front());

        QCOMPARE(sold, 27.5);
        QCOMPARE(workbook->value(QStringLiteral("D3")), QVariant(QStringLiteral("ნიკა")));
        QCOMPARE(workbook->value(QStringLiteral("B6")), QVariant(12.0));
        QCOMPARE(workbook->value(QStringLiteral("C6")), QVariant(QStringLiteral("ხინკალი")));
        QCOMPARE(workbook->value(QStringLiteral("D6")), QVariant(1.5));
        QCOMPARE(workbook->value(QStringLiteral("F7")), QVariant(10.0));
        QCOMPARE(workbook->value(QStringLiteral("J6")), j6);
        // Two lines: the labels in rows 10 to 12, the order in row 14, thanks in row 15.
        QCOMPARE(workbook->value(QStringLiteral("C11")),
                 QVariant(QStringLiteral("მომსახურება 10%")));
        QCOMPARE(workbook->value(QStringLiteral("E10")), QVariant(25.0));
        QCOMPARE(workbook->value(QStringLiteral("E11")), QVariant(2.5));
        QCOMPARE(workbook->value(QStringLiteral("J12")), QVariant(27.5));
        QCOMPARE(workbook->value(QStringLiteral("E14")), QVariant(QStringLiteral("შეკვეთა 42")));
        QCOMPARE(workbook->value(QStringLiteral("C15")),
                 QVariant(QStringLiteral("მადლობთ რომ გვეწვიეთ! ")));
        QVERIFY(workbook->isBold(QStringLiteral("C12:J14")));
        QVERIFY(!workbook->isBold(QStringLiteral("C10")));
        QCOMPARE(int(pdfs().size()), printedBefore + 2);
        // On the receipt roll: 80 mm wide.
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {workbook->lastPdf()});
        QVERIFY(info.waitForFinished(60000));
        const QString pages = QString::fromUtf8(info.readAllStandardOutput());
        QVERIFY2(pages.contains(QRegularExpression(QStringLiteral("Page size:\\s+226\\.[67]\\d* x 841\\.[89]"))),
                 qPrintable(pages));
        workbook->close();
        QCOMPARE(digest(path), before);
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

        QCOMPARE(workbook->value(QStringLiteral("A1")), QVariant(QStringLiteral("კონსიგნაცია")));
        QCOMPARE(workbook->value(QStringLiteral("B3")), QVariant(QStringLiteral("დასახელება")));
        QCOMPARE(workbook->value(QStringLiteral("F3")), QVariant(QStringLiteral("შენიშვნა")));
        QVERIFY(workbook->value(QStringLiteral("G3")).isNull());
        QCOMPARE(workbook->value(QStringLiteral("B4")), QVariant(QStringLiteral("მწვადი")));
        QCOMPARE(workbook->value(QStringLiteral("C4")), QVariant(2.5));
        QCOMPARE(workbook->value(QStringLiteral("D4")).toDate(), QDate(2026, 12, 15));
        QCOMPARE(workbook->value(QStringLiteral("E4")), QVariant(15.0));
        QCOMPARE(workbook->value(QStringLiteral("F4")), QVariant(QStringLiteral("=1+1")));
        QVERIFY(workbook->value(QStringLiteral("G4")).isNull());
        QCOMPARE(workbook->value(QStringLiteral("B5")), QVariant(QStringLiteral("ლუდი")));
        QVERIFY(workbook->value(QStringLiteral("C5")).isNull());

        // Georgian cells: the date as the grids show it, in the Georgian locale; Georgian text,
        // not underlined by a spell check.
        const sheet::Workbook::CellLook date = workbook->look(QStringLiteral("D4"));
        QCOMPARE(date.format, QStringLiteral("DD.MM.YYYY"));
        QCOMPARE(date.formatLocale, QStringLiteral("ka-GE"));
        QCOMPARE(workbook->text(QStringLiteral("D4")), QStringLiteral("15.12.2026"));
        QCOMPARE(workbook->look(QStringLiteral("B4")).language, QStringLiteral("ka-GE"));
        QCOMPARE(workbook->look(QStringLiteral("A1")).language, QStringLiteral("ka-GE"));
        QVERIFY(!workbook->autoSpellCheck());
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
