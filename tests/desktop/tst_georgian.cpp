// Qt's own texts in the desk's windows, with the Georgian translation loaded as the programs
// load it: the buttons of message boxes, the context menus of edit boxes, date boxes and
// scroll bars, and the date boxes' calendars.
#include "gui.h"
#include "look.h"
#include "qttexts.h"
#include "widgettest.h"

#include <QCalendarWidget>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollBar>
#include <QtTest>

using namespace velmora;

namespace {

// The texts of the context menu that `widget` opens on a right click, without the shortcut
// hints after a tab ("Ctrl+Z": the names on the keys); the menu is closed again.
QStringList contextMenu(QWidget* widget) {
    QStringList texts;
    bool seen = false;
    std::function<void()> look = [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions())
                if (!action->isSeparator())
                    texts << action->text().section(u'\t', 0, 0);
            seen = true;
            menu->close();
            return;
        }
        QTimer::singleShot(10, look);
    };
    QTimer::singleShot(0, look);
    const QPoint at = widget->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
    if (!QTest::qWaitFor([&] { return seen; }, 10000))
        qWarning("no context menu");
    return texts;
}

} // namespace

class GeorgianTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(installGeorgianQtTexts(*qApp));
        desktop::applyLook(*qApp);
    }

    // Every box of the desk: a question (Yes/No), information and errors (OK).
    void messageBoxButtons_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("question") << QStringLiteral("question")
                                  << QStringList{QStringLiteral("კი"), QStringLiteral("არა")};
        QTest::newRow("information") << QStringLiteral("inform")
                                     << QStringList{QStringLiteral("კარგი")};
        QTest::newRow("error") << QStringLiteral("error") << QStringList{QStringLiteral("კარგი")};
    }
    void messageBoxButtons() {
        QFETCH(QString, kind);
        QFETCH(QStringList, buttons);
        QStringList shown;
        test::whenModal(QString(), [&](QWidget* w) {
            auto* box = static_cast<QMessageBox*>(w);
            // In the order the box lays them out.
            QList<QAbstractButton*> list = box->buttons();
            std::sort(list.begin(), list.end(), [](QAbstractButton* a, QAbstractButton* b) {
                return a->x() < b->x();
            });
            for (QAbstractButton* b : list)
                shown << b->text();
            box->reject();
        });
        if (kind == QLatin1String("question"))
            QVERIFY(!desktop::confirm(nullptr, QStringLiteral("წავშალო?")));
        else if (kind == QLatin1String("inform"))
            desktop::inform(nullptr, QStringLiteral("შენახულია."));
        else
            desktop::showError(nullptr, QStringLiteral("შეცდომა."));
        QCOMPARE(shown, buttons);
    }

    // A right click on an edit box, a date box or a scroll bar: Georgian actions only.
    void contextMenus_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected"); // one action the menu must have
        QTest::newRow("edit box") << QStringLiteral("edit") << QStringLiteral("ჩასმა");
        QTest::newRow("date box") << QStringLiteral("date") << QStringLiteral("ყველაფრის მონიშვნა");
        QTest::newRow("scroll bar") << QStringLiteral("scroll") << QStringLiteral("აქ გადასვლა");
    }
    void contextMenus() {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        QWidget window;
        window.resize(300, 200);
        QWidget* widget = nullptr;
        if (kind == QLatin1String("edit")) {
            auto* edit = new QLineEdit(QStringLiteral("ხინკალი"), &window);
            edit->selectAll(); // Cut, Copy and Delete are enabled
            widget = edit;
        } else if (kind == QLatin1String("date")) {
            widget = new QDateEdit(QDate(2026, 12, 15), &window);
        } else {
            widget = new QScrollBar(Qt::Vertical, &window);
        }
        widget->setGeometry(10, 10, 200, 150);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        widget->setFocus();

        const QStringList texts = contextMenu(widget);
        QVERIFY(!texts.isEmpty());
        QVERIFY2(texts.contains(expected), qPrintable(texts.join(u'|')));
        for (const QString& text : texts)
            QVERIFY2(!text.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))),
                     qPrintable(text));
    }

    // A date box's calendar names months and days in Georgian, whatever the system's language
    // (C here); the numbers typed elsewhere keep the system's format.
    void calendar() {
        QDateEdit edit(QDate(2026, 12, 15));
        edit.setCalendarPopup(true);
        QCalendarWidget* calendar = edit.calendarWidget();
        calendar->ensurePolished();
        QCOMPARE(calendar->locale().language(), QLocale::Georgian);
        QCOMPARE(calendar->locale().standaloneMonthName(12), QStringLiteral("დეკემბერი"));
        QCOMPARE(QLocale().language(), QLocale::system().language());
    }
};

QTEST_MAIN(GeorgianTest)
#include "tst_georgian.moc"
