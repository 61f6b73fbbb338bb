// Small pieces of the desk without a database: the grid column sharing, the key filter of
// the number boxes and the date box.
#include "daybox.h"
#include "decimalkeyfilter.h"
#include "gui.h"
#include "widgettest.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtTest>

using namespace velmora::desktop;
namespace test = velmora::test;

class WidgetsTest : public QObject {
    Q_OBJECT

    // A date box on 16.09.2026 beside another box, in an active window.
    struct DayWindow {
        QWidget window;
        DayBox* box = new DayBox("DateTimePicker1", &window);
        QLineEdit* other = new QLineEdit(&window);
        DayWindow() {
            auto* layout = new QVBoxLayout(&window);
            layout->addWidget(box);
            layout->addWidget(other);
            box->setDate(QDate(2026, 9, 16));
            window.show();
            QApplication::setActiveWindow(&window);
            box->setFocus();
        }
    };

    // Double-clicks where the cursor would stand at `position` of the box's text.
    static void doubleClickAt(DayBox* box, int position) {
        const int y = box->height() / 2;
        for (int x = 0; x < box->width(); ++x)
            if (box->cursorPositionAt(QPoint(x, y)) == position) {
                QTest::mouseDClick(box, Qt::LeftButton, {}, QPoint(x, y));
                // Qt's test double-click leaves the button down in the application's state.
                if (QGuiApplication::mouseButtons() != Qt::NoButton)
                    QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(x, y));
                QCOMPARE(QGuiApplication::mouseButtons(), Qt::NoButton);
                return;
            }
        QFAIL("no such position");
    }

private Q_SLOTS:
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    // What is typed, and how the typing begins: the whole text selected, the day or the year
    // selected by a double-click, or the box emptied by ten Backspaces. Enter settles it.
    void dayBoxTyping_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<bool>("refused");
        const QDate kept(2026, 9, 16);
        const QDate wanted(2026, 9, 14);
        QTest::newRow("select-all, as shown") << "all" << "14.09.2026" << wanted << false;
        QTest::newRow("day part, as shown") << "day" << "14.09.2026" << wanted << false;
        QTest::newRow("select-all, digits") << "all" << "14092026" << wanted << false;
        QTest::newRow("day part, digits") << "day" << "14092026" << wanted << false;
        QTest::newRow("backspace ×10") << "backspace" << "28.02.2026" << QDate(2026, 2, 28)
                                        << false;
        QTest::newRow("day alone") << "day" << "3" << QDate(2026, 9, 3) << false;
        QTest::newRow("year alone") << "year" << "2027" << QDate(2027, 9, 16) << false;
        QTest::newRow("one-digit day and month") << "all" << "4.9.2026" << QDate(2026, 9, 4)
                                                 << false;
        QTest::newRow("letters dropped, comma a dot") << "all" << "1a4,09.2x026" << wanted
                                                      << false;
        QTest::newRow("emptied box keeps its day") << "backspace" << "" << kept << false;
        QTest::newRow("impossible day") << "all" << "31.02.2026" << kept << true;
        QTest::newRow("unfinished") << "all" << "14.09" << kept << true;
        QTest::newRow("year far away") << "backspace" << "28.02.2802" << kept << true;
    }
    void dayBoxTyping() {
        QFETCH(QString, start);
        QFETCH(QString, typed);
        QFETCH(QDate, date);
        QFETCH(bool, refused);
        DayWindow w;
        QSignalSpy changes(w.box, &DayBox::dateChanged);
        if (start == u"all") {
            w.box->selectAll();
        } else if (start == u"day") {
            doubleClickAt(w.box, 1);
            QCOMPARE(w.box->selectedText(), QStringLiteral("16"));
        } else if (start == u"year") {
            doubleClickAt(w.box, 8);
            QCOMPARE(w.box->selectedText(), QStringLiteral("2026"));
        } else {
            w.box->end(false);
            for (int i = 0; i < 10; ++i)
                QTest::keyClick(w.box, Qt::Key_Backspace);
            QCOMPARE(w.box->text(), QString());
        }
        QTest::keyClicks(w.box, typed);
        test::ModalWatcher answers;
        QTest::keyClick(w.box, Qt::Key_Return);
        QCOMPARE(w.box->date(), date);
        QCOMPARE(w.box->text(), date.toString(QStringLiteral("dd.MM.yyyy")));
        if (refused) {
            QCOMPARE(answers.messages,
                     QStringList{DayBox::wrongDayMessage(typed, QDate(2026, 9, 16))});
            QCOMPARE(changes.count(), 0);
            QCOMPARE(w.box->selectedText(), w.box->text()); // ready to be typed over
        } else {
            QCOMPARE(answers.messages, QStringList());
            QCOMPARE(changes.isEmpty(), date == QDate(2026, 9, 16));
            if (!changes.isEmpty())
                QCOMPARE(changes.last().at(0).toDate(), date);
        }
    }

    // A whole good day is taken as soon as it is typed; leaving the box writes it in full.
    // A text that is no day is told once the box is left, and the box shows its last good
    // day again; an action that reads the box first (commit) tells it there instead.
    void dayBoxLeftAndRead() {
        DayWindow w;
        test::ModalWatcher answers;
        w.box->selectAll();
        QTest::keyClicks(w.box, QStringLiteral("01102026"));
        QCOMPARE(w.box->date(), QDate(2026, 10, 1));
        w.other->setFocus(Qt::TabFocusReason);
        QCOMPARE(w.box->text(), QStringLiteral("01.10.2026"));

        w.box->setFocus(Qt::TabFocusReason);
        w.box->selectAll();
        QTest::keyClicks(w.box, QStringLiteral("30.02.2026"));
        w.other->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(answers.messages.size(), 1);
        QCOMPARE(w.box->text(), QStringLiteral("01.10.2026"));
        QCOMPARE(w.box->date(), QDate(2026, 10, 1));

        w.box->setFocus(Qt::TabFocusReason);
        w.box->selectAll();
        QTest::keyClicks(w.box, QStringLiteral("5.10"));
        QVERIFY(!w.box->commit());
        QCOMPARE(answers.messages.size(), 2);
        QCOMPARE(w.box->text(), QStringLiteral("01.10.2026"));
        QVERIFY(w.box->commit()); // nothing typed any more
        QTest::qWait(20);         // the box was not left: nothing more is told
        QCOMPARE(answers.messages.size(), 2);

        // Up and Down move one day; the calendar picks a day.
        QTest::keyClick(w.box, Qt::Key_Down);
        QCOMPARE(w.box->date(), QDate(2026, 9, 30));
        w.box->showCalendar();
        QCalendarWidget* calendar = w.box->calendar();
        QVERIFY(calendar && calendar->isVisible());
        QCOMPARE(calendar->selectedDate(), QDate(2026, 9, 30));
        Q_EMIT calendar->clicked(QDate(2026, 11, 2));
        QVERIFY(!calendar->isVisible());
        QCOMPARE(w.box->text(), QStringLiteral("02.11.2026"));
        QCOMPARE(w.box->date(), QDate(2026, 11, 2));
    }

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
