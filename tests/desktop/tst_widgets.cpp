// Small pieces of the desk without a database: the grid column sharing and the key filter of
// the number boxes.
#include "decimalkeyfilter.h"
#include "gui.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableWidget>
#include <QtTest>

using namespace velmora::desktop;

class WidgetsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void resizegrid_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QList<int>>("columns");
        QTest::addColumn<int>("minWidth");
        QTest::addColumn<QList<int>>("after");
        QTest::newRow("two wide columns share")
            << 500 << QList<int>{100, 300, 300} << 120 << QList<int>{100, 175, 175};
        QTest::newRow("all narrow")
            << 500 << QList<int>{100, 120, 90} << 120 << QList<int>{100, 120, 90};
        QTest::newRow("no room left")
            << 200 << QList<int>{100, 100, 300} << 120 << QList<int>{100, 100, 300};
        QTest::newRow("share too small")
            << 253 << QList<int>{100, 100, 300} << 120 << QList<int>{100, 100, 300};
    }
    void resizegrid() {
        QFETCH(int, width);
        QFETCH(QList<int>, columns);
        QFETCH(int, minWidth);
        QFETCH(QList<int>, after);
        QTableWidget grid(1, int(columns.size()));
        grid.resize(width, 200);
        for (int c = 0; c < columns.size(); ++c)
            grid.setColumnWidth(c, columns[c]);
        velmora::desktop::resizegrid(&grid, minWidth);
        QList<int> widths;
        for (int c = 0; c < columns.size(); ++c)
            widths << grid.columnWidth(c);
        QCOMPARE(widths, after);
    }

    void keyFilter_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        const QLocale point(QLocale::English, QLocale::UnitedStates);
        const QLocale comma(QLocale::German, QLocale::Germany);
        QTest::newRow("comma becomes a full stop") << point << "2,5"
                                                   << "2.5";
        QTest::newRow("full stop becomes a comma") << comma << "2.5"
                                                   << "2,5";
        QTest::newRow("letters and signs dropped") << point << "1a-b+2 e"
                                                   << "12";
        QTest::newRow("Georgian dropped") << comma << "3ა"
                                          << "3";
    }
    void keyFilter() {
        QFETCH(QLocale, locale);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QLocale::setDefault(locale);
        QLineEdit edit;
        DecimalKeyFilter::install(&edit);
        // Typed one character at a time, as a keyboard would (Georgian letters included).
        for (QChar c : typed)
            QTest::sendKeyEvent(QTest::Click, &edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QCOMPARE(edit.text(), shown);
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QCOMPARE(edit.text(), shown.chopped(1));
    }
};

QTEST_MAIN(WidgetsTest)
#include "tst_widgets.moc"
