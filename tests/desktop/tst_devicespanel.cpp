// The settings page's devices list and the waiters' PINs, offscreen, on the engine under test:
// a phone's code shown while it waits and approved under a name asked for, a paired device's
// times and waiter, revoking after a Yes, the list read every two seconds only while it
// shows; a PIN typed twice, digits only and masked, its removal, the waiters without one; a
// database made before the devices.
#include "devices.h"
#include "devicespanel.h"
#include "mainwindow.h"
#include "pindialog.h"
#include "pins.h"
#include "scratchdb.h"
#include "secrets.h"
#include "settingspage.h"
#include "signin.h"
#include "widgettest.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

using namespace velmora;
using test::child;

namespace {

// ნიკა (1) with a PIN, თამარი (2) and ლევანი (3) without; a device "ბარი" paired, with
// ნიკა signed in on it.
void seed(db::Db& d) {
    test::exec(d, QStringLiteral("INSERT INTO OFICIANTI (Oficianti, mdgomareoba) VALUES "
                                 "('ნიკა', 'აქტიური'), ('თამარი', 'აქტიური'), "
                                 "('ლევანი', 'პასიური')"));
    pins::setPin(d, 1, QStringLiteral("1234"));
    const devices::Pairing p =
        devices::startPairing(d, QStringLiteral("192.168.1.20"), QStringLiteral("Firefox"));
    devices::approve(d, p.code, QStringLiteral("ბარი"));
    const devices::Device bar = *devices::byToken(d, devices::collect(d, p.secret).token);
    signin::record(d, signin::check(d, bar.id, 1, QStringLiteral("1234")));
}

void seedWithoutTables(db::Db& d) {
    test::exec(d, QStringLiteral("INSERT INTO OFICIANTI (Oficianti, mdgomareoba) VALUES "
                                 "('ნიკა', 'აქტიური')"));
    for (const char* table : {"velmora_pin_tries", "velmora_pins", "velmora_devices"})
        d.execute(QStringLiteral("DROP TABLE %1").arg(QLatin1String(table)));
}

QStringList row(QTableWidget* grid, int r) {
    QStringList texts;
    for (int c = 0; c < grid->columnCount(); ++c)
        texts << (grid->item(r, c) ? grid->item(r, c)->text() : QString());
    return texts;
}

QStringList column(QTableWidget* grid, int c) {
    QStringList texts;
    for (int r = 0; r < grid->rowCount(); ++r)
        texts << grid->item(r, c)->text();
    return texts;
}

QPushButton* okButton(QWidget* dialog) {
    return dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
}

// Clicks OK in a dialog; returns the text of the error box that comes up meanwhile, if any.
QString clickOk(QWidget* dialog) {
    test::ModalWatcher boxes(QMessageBox::Ok, false);
    okButton(dialog)->click();
    return boxes.messages.value(0);
}

} // namespace

class DevicesPanelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SeededDesk> desk;
    db::Db* d = nullptr;
    desktop::SettingsPage* page = nullptr;

    QTableWidget* grid(const char* name) { return child<QTableWidget>(page, name); }
    void click(const char* name) { child<QPushButton>(page, name)->click(); }
    QTabWidget* pages() { return child<QTabWidget>(desk->window(), "PageControl1"); }

    void open(const std::function<void(db::Db&)>& seeding) {
        desk = std::make_unique<test::SeededDesk>(seeding);
        d = &desk->db();
        page = desk->window()->settingsPage();
        desk->window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(desk->window()));
        pages()->setCurrentIndex(3);
    }

private Q_SLOTS:
    void init() { open(seed); }
    void cleanup() { desk.reset(); }

    // A phone asking to pair shows up within the refresh; approving asks for a name, a name
    // in use is refused in the dialog, which stays open for another.
    void approving() {
        auto* panel = child<desktop::DevicesPanel>(page, "devices");
        QCOMPARE(panel->title(), QStringLiteral("მოწყობილობები"));
        QCOMPARE(grid("pendingDevices")->rowCount(), 0);
        const devices::Pairing p = devices::startPairing(
            *d, QStringLiteral("192.168.1.31"), QStringLiteral("Mozilla/5.0 (Android 14)"));
        QTRY_COMPARE_WITH_TIMEOUT(grid("pendingDevices")->rowCount(), 1, 20000);
        QCOMPARE(row(grid("pendingDevices"), 0),
                 (QStringList{p.code, "192.168.1.31", "Mozilla/5.0 (Android 14)"}));

        {
            test::ModalWatcher nothingChosen;
            click("approveDevice");
            QCOMPARE(nothingChosen.messages.size(), 1);
            QCOMPARE(nothingChosen.dialogs, QStringList());
        }
        grid("pendingDevices")->selectRow(0);
        // Read again with another phone waiting: the selection holds.
        devices::startPairing(*d, QStringLiteral("192.168.1.32"), QStringLiteral("Safari"));
        QTRY_COMPARE_WITH_TIMEOUT(grid("pendingDevices")->rowCount(), 2, 20000);

        QStringList errors;
        bool asked = false;
        test::whenModal(QStringLiteral("deviceName"), [&](QWidget* w) {
            asked = true;
            auto* name = child<QLineEdit>(w, "name");
            name->setText(QStringLiteral("ბარი"));
            errors << clickOk(w);
            QVERIFY(w->isVisible());
            name->setText(QStringLiteral(" ტერასა "));
            errors << clickOk(w);
        });
        click("approveDevice");
        QVERIFY(asked);
        QCOMPARE(errors.size(), 2);
        QVERIFY2(errors[0].contains(QStringLiteral("უკვე არსებობს")), qPrintable(errors[0]));
        QCOMPARE(errors[1], QString());
        QCOMPARE(column(grid("pendingDevices"), 1), QStringList{"192.168.1.32"});
        QCOMPARE(column(grid("pairedDevices"), 0), (QStringList{"ბარი", "ტერასა"}));
        QCOMPARE(devices::collect(*d, p.secret).state, devices::Collected::State::Approved);
    }

    // The paired list's columns; revoking asks first and No keeps the device.
    void pairedAndRevoked() {
        QTableWidget* paired = grid("pairedDevices");
        const QStringList shown = row(paired, 0);
        QCOMPARE(shown[0], QStringLiteral("ბარი"));
        // Today's times as times, an older one as its date; the tips have both.
        const QTime now = QTime::currentTime();
        for (int c : {1, 2})
            QVERIFY2(qAbs(QTime::fromString(shown[c], QStringLiteral("HH:mm")).secsTo(now)) < 120,
                     qPrintable(shown.join(u'|')));
        QVERIFY(paired->item(0, 1)->toolTip().startsWith(
            QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))));
        test::exec(*d, QStringLiteral("UPDATE velmora_devices SET approved = %1")
                           .arg(QDateTime(QDate(2025, 3, 1), QTime(10, 0)).toSecsSinceEpoch()));
        QTRY_COMPARE_WITH_TIMEOUT(paired->item(0, 1)->text(), QStringLiteral("01.03.2025"),
                                  20000);
        QCOMPARE(shown[3], QStringLiteral("ნიკა"));

        paired->selectRow(0);
        {
            test::ModalWatcher no(QMessageBox::No);
            click("revokeDevice");
            QCOMPARE(no.messages,
                     QStringList{desktop::DevicesPanel::revokeQuestion(QStringLiteral("ბარი"))});
        }
        QCOMPARE(devices::paired(*d).size(), 1u);
        {
            test::ModalWatcher yes(QMessageBox::Yes);
            click("revokeDevice");
            QCOMPARE(yes.messages.size(), 1);
        }
        QVERIFY(devices::paired(*d).empty());
        QCOMPARE(paired->rowCount(), 0);
    }

    // The list is read on the timer only while the page shows.
    void refreshedOnlyWhileShown() {
        auto* timer = child<desktop::DevicesPanel>(page, "devices")->findChild<QTimer*>();
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), desktop::DevicesPanel::refreshMilliseconds);
        pages()->setCurrentIndex(0);
        QVERIFY(!timer->isActive());
        devices::revoke(*d, QStringLiteral("ბარი"));
        pages()->setCurrentIndex(3); // entering reads it at once
        QVERIFY(timer->isActive());
        QCOMPARE(grid("pairedDevices")->rowCount(), 0);
    }

    // The PIN column, the line naming who has none, setting a PIN through the dialog (typed
    // twice, digits only, masked) and removing it after a Yes.
    void pins() {
        QTableWidget* waiters = grid("DBGrid1");
        auto* pinless = child<QLabel>(page, "pinless");
        QCOMPARE(column(waiters, 2), (QStringList{"აქვს", "არ აქვს", "არ აქვს"}));
        QVERIFY2(pinless->text().contains(QStringLiteral("თამარი, ლევანი")) &&
                     !pinless->text().contains(QStringLiteral("ნიკა")),
                 qPrintable(pinless->text()));
        // The column is no cell to type in.
        QVERIFY(!(waiters->item(1, 2)->flags() & Qt::ItemIsEditable));

        waiters->setCurrentCell(1, 0);
        QStringList errors;
        test::whenModal(QStringLiteral("pin"), [&](QWidget* w) {
            auto* first = child<QLineEdit>(w, "pin1");
            auto* second = child<QLineEdit>(w, "pin2");
            QCOMPARE(first->echoMode(), QLineEdit::Password);
            QCOMPARE(second->echoMode(), QLineEdit::Password);
            QVERIFY(w->windowTitle().contains(QStringLiteral("თამარი")));
            QTest::keyClicks(first, QStringLiteral("5a6-7 8901234"));
            QCOMPARE(first->text(), QStringLiteral("56789012")); // digits, at most 8
            QTest::keyClicks(second, QStringLiteral("5678"));
            errors << clickOk(w);
            QCOMPARE(second->text(), QString());
            first->setText(QStringLiteral("123"));
            second->setText(QStringLiteral("123"));
            errors << clickOk(w);
            first->setText(QStringLiteral("5678"));
            second->setText(QStringLiteral("5678"));
            errors << clickOk(w);
            QVERIFY(!w->isVisible());
        });
        click("setPin");
        QCOMPARE(errors.size(), 3);
        QCOMPARE(errors[0], desktop::PinDialog::mismatch);
        QVERIFY2(errors[1].contains(QStringLiteral("4-დან 8 ციფრამდე")), qPrintable(errors[1]));
        QCOMPARE(errors[2], QString());
        QVERIFY(secrets::pinMatches(pins::pinHash(*d, 2), QStringLiteral("5678")));
        QCOMPARE(column(waiters, 2), (QStringList{"აქვს", "აქვს", "არ აქვს"}));
        QVERIFY2(pinless->text().contains(QStringLiteral("ლევანი")) &&
                     !pinless->text().contains(QStringLiteral("თამარი")),
                 qPrintable(pinless->text()));

        // Cancel keeps the PIN as it was.
        test::whenModal(QStringLiteral("pin"), [](QWidget* w) {
            child<QLineEdit>(w, "pin1")->setText(QStringLiteral("0000"));
            child<QLineEdit>(w, "pin2")->setText(QStringLiteral("0000"));
            static_cast<QDialog*>(w)->reject();
        });
        click("setPin");
        QVERIFY(secrets::pinMatches(pins::pinHash(*d, 2), QStringLiteral("5678")));

        waiters->setCurrentCell(0, 0);
        {
            test::ModalWatcher no(QMessageBox::No);
            click("clearPin");
            QCOMPARE(no.messages.size(), 1);
        }
        QCOMPARE(pins::waitersWithPin(*d), (std::set<int>{1, 2}));
        {
            test::ModalWatcher yes(QMessageBox::Yes);
            click("clearPin");
        }
        QCOMPARE(pins::waitersWithPin(*d), std::set<int>{2});
        QCOMPARE(column(waiters, 2), (QStringList{"არ აქვს", "აქვს", "არ აქვს"}));
        {
            test::ModalWatcher none; // a waiter without a PIN: told so, nothing asked
            click("clearPin");
            QCOMPARE(none.messages.size(), 1);
            QVERIFY(none.messages[0].contains(QStringLiteral("PIN არ აქვს")));
        }
        pins::setPin(*d, 1, QStringLiteral("1111"));
        pins::setPin(*d, 3, QStringLiteral("3333"));
        pages()->setCurrentIndex(0);
        pages()->setCurrentIndex(3);
        QCOMPARE(pinless->text(), QStringLiteral("ყველა ოფიციანტს აქვს PIN."));
    }

    // A database made before the devices: the page works, the devices list says to upgrade,
    // the PIN buttons are off.
    void databaseWithoutTheTables() {
        desk.reset();
        test::ModalWatcher errors;
        open(seedWithoutTables);
        QCOMPARE(errors.messages, QStringList());
        QVERIFY(child<QLabel>(page, "devicesNote")->isVisible());
        QVERIFY(child<QLabel>(page, "devicesNote")->text().contains(
            QStringLiteral("velmora-db upgrade")));
        QVERIFY(!child<QPushButton>(page, "approveDevice")->isEnabled());
        QVERIFY(!child<QPushButton>(page, "setPin")->isEnabled());
        QCOMPARE(column(grid("DBGrid1"), 0), QStringList{"ნიკა"});
        QCOMPARE(column(grid("DBGrid1"), 2), QStringList{""});
    }
};

VELMORA_DB_TEST_MAIN_APP(DevicesPanelTest, QApplication)
#include "tst_devicespanel.moc"
