// The settings page and the data reset window, offscreen, on the engine under test: waiters,
// the number of tables and the service percentage, dishes with their unique names, the
// order-number reset while tables are open, the masked box, the remote-support button.
#include "db/query.h"
#include "deletewindow.h"
#include "desk.h"
#include "mainwindow.h"
#include "orders.h"
#include "scratchdb.h"
#include "settings.h"
#include "settingspage.h"
#include "stock.h"
#include "waiters.h"
#include "widgettest.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

using namespace velmora;
using test::child;

namespace {

// The seed stores this name in dawesebuleba and maskedBoxOpensTheDataReset types it into the box,
// so both must use the same constant for the data reset window to open.
const QString establishment = QStringLiteral("Velmora Cafe");

// Eight tables, 10 % service, two waiters (one passive), three dishes of two types, two
// receipts and an order line.
void seed(db::Db& d) {
    // The statement has no WHERE and inserts nothing, so it relies on Parametres already holding
    // its row. The name is bound as a value, so a quote in it could not break the SQL.
    db::Query(d, QStringLiteral("UPDATE Parametres SET Tables = 8, momsaxureoba = 10, "
                                "dawesebuleba = :N"))
        .bindText(QStringLiteral("N"), establishment)
        .exec();
    test::exec(d, QStringLiteral("INSERT INTO OFICIANTI (Oficianti, mdgomareoba) VALUES "
                                 "('ნიკა', 'აქტიური'), ('თამარი', 'პასიური')"));
    // The order of the rows matters: the receipts, the order line and the tests refer to these
    // dishes by the ids 1, 2 and 3. The quantities add up to 10 + 100 + 50 = 160, the sum the data
    // reset tests start from.
    test::exec(d,
               QStringLiteral("INSERT INTO kerdzebi (Dasaxeleba, gasayidi, tipi, raodenoba) "
                              "VALUES ('მწვადი', 15, 'ცხელი', 10), ('ხინკალი', 1, 'ცხელი', 100), "
                              "('ლუდი', 5, 'სასმელი', 50)"));
    test::exec(d, QStringLiteral("INSERT INTO migeba (ID_DAS, Dasaxeleba, raodenoba) "
                                 "VALUES (1, 'მწვადი', 10), (3, 'ლუდი', 50)"));
    // This line belongs to no open table: dataResetWindow counts it among the order lines but not
    // among the open orders.
    test::exec(d, QStringLiteral("INSERT INTO Shekvetebi (Kerdzi_N, Raodenoba, USERNUM, STATUSI) "
                                 "VALUES (1, 2, 7, 100)"));
}

// Reads what the grid displays, not what is stored. Each cell of the column must hold an item,
// because item() returns null for an empty cell.
QStringList column(QTableWidget* grid, int c) {
    QStringList texts;
    for (int r = 0; r < grid->rowCount(); ++r)
        texts << grid->item(r, c)->text();
    return texts;
}

QStringList items(QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// Opens a cell's editor, types `text` into it and presses Enter.
void editCell(QTableWidget* grid, int row, int c, const QString& text) {
    // Making the cell current first leaves the previous row, which on the dish grid is the moment
    // when pending edits are stored.
    grid->setCurrentCell(row, c);
    grid->editItem(grid->item(row, c));
    // For a cell being edited, indexWidget returns the delegate's editor. The focused widget is
    // the fallback when the view reports none.
    QWidget* editor = grid->indexWidget(grid->model()->index(row, c));
    if (!editor)
        editor = QApplication::focusWidget();
    // A failed QVERIFY returns from this helper only. The calling test is marked as failed but
    // goes on with its next statement.
    QVERIFY(editor);
    // A column with a pick list is edited in a combo box, the others in a line edit. In a combo
    // box that is not editable, setCurrentText selects only a text already in the list and
    // otherwise changes nothing.
    if (auto* box = qobject_cast<QComboBox*>(editor))
        box->setCurrentText(text);
    else
        static_cast<QLineEdit*>(editor)->setText(text);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the editor hands its text over after the key
}

} // namespace

// Drives the settings page through its widgets, found by object name, and checks three things: the
// messages shown, what the page displays and what the database holds. QtTest runs init and cleanup
// around each test function and around each data row, so every case starts from the seeded
// database and no row sees what another one stored.
class SettingsPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SeededDesk> desk;
    // d and page point into desk and own nothing. They are valid from init until cleanup resets
    // desk.
    db::Db* d = nullptr;
    desktop::SettingsPage* page = nullptr;

    QTableWidget* waiterGrid() { return child<QTableWidget>(page, "DBGrid1"); }
    QTableWidget* dishGrid() { return child<QTableWidget>(page, "DBGrid3"); }
    QLineEdit* edit(const char* name) { return child<QLineEdit>(page, name); }
    // click() runs the connected slots before it returns, message boxes included. A test that
    // expects a message must therefore create its ModalWatcher before clicking, or the box would
    // wait for an answer.
    void click(const char* name) { child<QPushButton>(page, name)->click(); }

private Q_SLOTS:
    void init() {
        desk = std::make_unique<test::SeededDesk>(seed);
        d = &desk->db();
        desktop::MainWindow* main = desk->window();
        page = main->settingsPage();
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        // Index 3 is the settings tab. It is entered only after seeding and showing the window, so
        // the tests begin on a visible page with the seeded data.
        child<QTabWidget>(main, "PageControl1")->setCurrentIndex(3);
    }
    void cleanup() {
        desk.reset();
        // The variable is removed here and not at the end of remoteSupport, because a failed check
        // returns from the test early while cleanup still runs.
        qunsetenv("VELMORA_REMOTE_SUPPORT");
    }

    void showingThePage() {
        QCOMPARE(edit("magraod")->text(), QStringLiteral("8"));
        QCOMPARE(edit("mompr")->text(), QStringLiteral("10"));
        QCOMPARE(column(waiterGrid(), 0), (QStringList{"ნიკა", "თამარი"}));
        QCOMPARE(column(waiterGrid(), 1), (QStringList{"აქტიური", "პასიური"}));
        QCOMPARE(column(dishGrid(), 0), (QStringList{"მწვადი", "ხინკალი", "ლუდი"}));
        QCOMPARE(column(dishGrid(), 2), (QStringList{"15", "1", "5"}));
        // The box is compared with the query's own result, so its order has to agree as well as
        // its contents.
        QCOMPARE(items(child<QComboBox>(page, "ComboBox4")), stock::types(*d));
        // isVisible() is also false when a parent is hidden. Since init has shown the page, this
        // tells about the button itself.
        QVERIFY(!child<QPushButton>(page, "Button6")->isVisible());
        // Typing a name filters the dishes by their beginning.
        edit("Edit9")->setText(QStringLiteral("ხ"));
        QCOMPARE(column(dishGrid(), 0), QStringList{"ხინკალი"});
    }

    void addingAWaiter() {
        test::ModalWatcher answers;
        click("Button4"); // an empty name does nothing
        edit("Edit1")->setText(QStringLiteral("ანა კაპანაძე"));
        click("Button4");
        // Exactly one message after two clicks also proves that the first click, with the empty
        // name, was silent.
        QCOMPARE(answers.messages, QStringList{"ანა კაპანაძე გააქტიურებულია!!!"});
        QCOMPARE(edit("Edit1")->text(), QString());
        QCOMPARE(column(waiterGrid(), 0).last(), QStringLiteral("ანა კაპანაძე"));
        QCOMPARE(column(waiterGrid(), 1).last(), waiters::active);
        // The grid and the database are checked separately, so a row that was only drawn would not
        // pass.
        QCOMPARE(waiters::all(*d).back().mdgomareoba, waiters::active);
    }

    // Enter stores an edit made in the cell's editor; a blank name is refused and shown back.
    void editingWaiters() {
        test::ModalWatcher answers;
        editCell(waiterGrid(), 0, 1, waiters::passive);
        editCell(waiterGrid(), 1, 0, QStringLiteral("თამარ ბერიძე"));
        std::vector<waiters::Waiter> all = waiters::all(*d);
        QCOMPARE(all[0].mdgomareoba, waiters::passive);
        QCOMPARE(all[1].oficianti, QStringLiteral("თამარ ბერიძე"));

        editCell(waiterGrid(), 1, 0, QString());
        // One message in all: the two valid edits above were stored without any.
        QCOMPARE(answers.messages.size(), 1);
        // The waiters are read again because the vector above is a copy from before the refused
        // edit.
        QCOMPARE(waiters::all(*d)[1].oficianti, QStringLiteral("თამარ ბერიძე"));
        QCOMPARE(waiterGrid()->item(1, 0)->text(), QStringLiteral("თამარ ბერიძე"));
    }

    // storedTables doubles as the sign of a refusal: 8, the seeded number, means that neither
    // setting was stored. A new row that really stores 8 tables would need another way to tell the
    // expected percentage.
    void savingSettings_data() {
        QTest::addColumn<QString>("tables");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("storedTables");
        QTest::newRow("stored") << "12"
                                << "15" << QStringList{"შენახულია!!!"} << 12;
        QTest::newRow("no tables") << "0"
                                   << "15" << QStringList{settings::tablesRefused} << 8;
        QTest::newRow("1000 tables") << "1000"
                                     << "15" << QStringList{settings::tablesRefused} << 8;
        QTest::newRow("x tables") << "x"
                                  << "15" << QStringList{settings::tablesRefused} << 8;
        // An empty box is not an error to report: there is no message, and the other box's valid
        // value is not stored either.
        QTest::newRow("empty service box") << "12"
                                           << "" << QStringList{} << 8;
        QTest::newRow("empty tables box") << ""
                                          << "15" << QStringList{} << 8;
        // Tables 6 and 7 are busy.
        QTest::newRow("lowered past a busy table")
            << "6"
            << "15"
            << QStringList{"შენახულია!!!\nმაგიდა 7 დაკავებულია და ახალ რაოდენობას აღემატება: ის "
                           "დარჩება, სანამ სუფრას არ აალაგებთ."}
            << 6;
        // A busy table is named only when its number exceeds the new count. With 3 tables both 6
        // and 7 do, while with 6 in the row above only 7 does. The lower number is stored in both
        // cases.
        QTest::newRow("lowered past two busy tables")
            << "3"
            << "15"
            << QStringList{"შენახულია!!!\nმაგიდები 6, 7 დაკავებულია და ახალ რაოდენობას "
                           "აღემატება: ისინი დარჩება, სანამ სუფრებს არ აალაგებთ."}
            << 3;
    }
    void savingSettings() {
        QFETCH(QString, tables);
        QFETCH(QString, percent);
        QFETCH(QStringList, messages);
        QFETCH(int, storedTables);
        // Both tables are occupied in every row, not only in the two about lowering. The row with
        // 12 tables thus also shows that busy tables within the new count add nothing to the
        // message.
        for (int table : {6, 7})
            desk::addDish(*d, table, 1, 1, QStringLiteral("ნიკა"));
        test::ModalWatcher answers;
        edit("magraod")->setText(tables);
        edit("mompr")->setText(percent);
        click("Button5");
        QCOMPARE(answers.messages, messages);
        QCOMPARE(settings::read(*d).tables, storedTables);
        // A stored row must have taken the 15 typed; a refused one must keep the seeded 10, so the
        // two settings are saved together or not at all.
        QCOMPARE(settings::read(*d).momsaxureoba, storedTables != 8 ? 15.0 : 10.0);
    }

    // In these rows an empty message means that the dish is added. The column "shown" is the
    // grid's name column after the click: the one dish with the typed name, whether it was added
    // or already there, or all dishes when a field is missing.
    void addingADish_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("message"); // none: added
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("repeated name") << "ლუდი"
                                       << "სასმელი"
                                       << "3" << stock::nameTaken << QStringList{"ლუდი"};
        // A name is taken only when the whole of it matches: this one is accepted although a
        // seeded dish begins with it. The grid then shows the new dish alone, not both.
        QTest::newRow("beginning of a name") << "მწვ"
                                             << "ცხელი"
                                             << "3" << QString() << QStringList{"მწვ"};
        // The price has a decimal comma, which must be accepted just as a point is.
        QTest::newRow("new type") << "ჩაი"
                                  << "ცხელი სასმელი"
                                  << "2,5" << QString() << QStringList{"ჩაი"};
        QTest::newRow("no price") << "ჩაი"
                                  << "ცხელი"
                                  << "" << stock::checkAllFields
                                  << QStringList{"მწვადი", "ხინკალი", "ლუდი"};
    }
    void addingADish() {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(QString, price);
        QFETCH(QString, message);
        QFETCH(QStringList, shown);
        test::ModalWatcher answers;
        auto* typeBox = child<QComboBox>(page, "ComboBox4");
        {
            // Without the blocker, setText would filter the grid before the click. In the "no
            // price" row no seeded dish begins with the typed name, so the grid would be empty
            // instead of showing all three. The braces end the blocking before the button is
            // pressed.
            const QSignalBlocker block(edit("Edit9")); // the grid keeps every dish
            edit("Edit9")->setText(name);
        }
        typeBox->setEditText(type);
        edit("Edit10")->setText(price);
        click("Button9");
        QCOMPARE(answers.messages, message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(column(dishGrid(), 0), shown);
        const int count = test::count(*d, QStringLiteral("SELECT COUNT(*) FROM kerdzebi"));
        // Three dishes are seeded, so an added one makes 4 and a refused one leaves 3.
        QCOMPARE(count, message.isEmpty() ? 4 : 3);
        // The rest holds for an added dish only: the boxes are emptied and the type is offered
        // from then on.
        if (!message.isEmpty())
            return;
        QCOMPARE(edit("Edit9")->text(), QString());
        QCOMPARE(edit("Edit10")->text(), QString());
        QCOMPARE(typeBox->currentText(), QString());
        // The type reaches the box and the grid's pick list.
        QVERIFY(items(typeBox).contains(type));
        // Row 0 is the new dish, since the grid shows it alone. The editor is opened only now, so
        // its list must already include a type that did not exist before the click.
        dishGrid()->setCurrentCell(0, 1);
        dishGrid()->editItem(dishGrid()->item(0, 1));
        auto* editor =
            qobject_cast<QComboBox*>(dishGrid()->indexWidget(dishGrid()->model()->index(0, 1)));
        QVERIFY(editor);
        QVERIFY(items(editor).contains(type));
        // No supplier was entered, so the stored dish must carry the value for having none.
        QCOMPARE(stock::filter(*d, name, QStringLiteral("%")).front().momwodebeli,
                 stock::withoutSupplier);
    }

    // Dish edits are stored when the row is left and when the grid loses the focus; a rename
    // to a name in use is refused.
    void editingDishes() {
        test::ModalWatcher answers;
        QTableWidget* grid = dishGrid();
        // Row 0 has to be current before its items change, so that moving to row 1 counts as
        // leaving it. Both changed columns are then stored by that one move, and "16,5" is read as
        // 16.5.
        grid->setCurrentCell(0, 2);
        grid->item(0, 2)->setText(QStringLiteral("16,5"));
        grid->item(0, 3)->setText(QStringLiteral("2"));
        grid->setCurrentCell(1, 0);
        QCOMPARE(stock::find(*d, 1)->gasayidi, 16.5);
        QCOMPARE(stock::find(*d, 1)->prioriteti, 2);

        // The new name belongs to dish 3. The refusal comes when the row is left, and both the
        // database and the cell must go back to the old name.
        grid->item(1, 0)->setText(QStringLiteral("ლუდი"));
        grid->setCurrentCell(2, 0);
        QCOMPARE(answers.messages, QStringList{stock::nameTaken});
        QCOMPARE(stock::find(*d, 2)->dasaxeleba, QStringLiteral("ხინკალი"));
        QCOMPARE(grid->item(1, 0)->text(), QStringLiteral("ხინკალი"));

        // A widget gets the keyboard focus only in an active window, and activation may take a few
        // events, hence the waiting check below.
        page->window()->activateWindow();
        grid->setFocus();
        QTRY_VERIFY(grid->hasFocus());
        // Row 2 has been current since the last move and is not left, so only the loss of focus
        // can store this edit.
        grid->item(2, 1)->setText(QStringLiteral("ლუდები"));
        edit("Edit10")->setFocus();
        QTRY_COMPARE(stock::find(*d, 3)->tipi, QStringLiteral("ლუდები"));
    }

    // Reset while tables are open: the counter is 0, and new orders do not take the numbers
    // the open tables hold.
    void resetDuringOpenOrders() {
        // These three orders take the numbers 1, 2 and 3 and stay open through the reset.
        for (int table : {1, 2, 3})
            desk::addDish(*d, table, 1, 1, QStringLiteral("ნიკა"));
        test::ModalWatcher answers;
        click("SpeedButton13");
        QCOMPARE(answers.messages, QStringList{"RESET"});
        QCOMPARE(settings::read(*d).inctb, 0);
        // Counting on from 0 would give 1, which table 1 still holds. The numbers in use have to
        // be passed over, so tables 4 and 5 get 4 and 5.
        for (int table : {4, 5})
            desk::addDish(*d, table, 1, 1, QStringLiteral("ნიკა"));
        QList<int> held;
        for (int table = 1; table <= 5; ++table)
            held << orders::findTable(*d, table).usernum;
        QCOMPARE(held, (QList<int>{1, 2, 3, 4, 5}));
    }

    // The name typed into the masked box opens the data reset; one more character typed and
    // deleted opens it again. The boxes stay as they were left.
    void maskedBoxOpensTheDataReset() {
        // The lists are filled by the lambda while the modal window is open and are read after the
        // typing returns. The lambda captures them by reference, so they must outlive both
        // openings.
        QStringList opened;
        QList<bool> firstBox;
        std::function<void(QWidget*)> answer = [&](QWidget* w) {
            opened << w->objectName();
            auto* box = child<QCheckBox>(w, "CheckBox1");
            // The box is read before it is checked. The first opening therefore records false and
            // the second true, which shows that the window kept the state left by the first.
            firstBox << box->isChecked();
            box->setChecked(true);
            // The dialog has to be closed here, or the key event that opened it would not return
            // and the test would hang.
            static_cast<QDialog*>(w)->reject();
        };
        // The answer is registered before the typing, because the window opens during the last
        // key, and again before the second opening.
        test::whenModal(QStringLiteral("Del"), answer);
        QLineEdit* masked = edit("Edit12");
        QCOMPARE(masked->echoMode(), QLineEdit::Password);
        QTest::keyClicks(masked, establishment);
        QCOMPARE(opened, QStringList{"Del"});
        test::whenModal(QStringLiteral("Del"), answer);
        // With the extra character the text no longer equals the name; deleting it makes them
        // equal again, and that change opens the window. Two openings in all show that the longer
        // text opened nothing.
        QTest::keyClicks(masked, QStringLiteral("x"));
        QTest::keyClick(masked, Qt::Key_Backspace);
        QCOMPARE(opened, (QStringList{"Del", "Del"}));
        QCOMPARE(firstBox, (QList<bool>{false, true}));
        // A box was checked, but the window was rejected, so the two receipts must still be there.
        QCOMPARE(test::count(*d, QStringLiteral("SELECT COUNT(*) FROM migeba")), 2);
    }

    // Without an establishment's name the masked box opens nothing, an emptied box included.
    void noNameKeepsTheDataResetClosed() {
        test::exec(*d, QStringLiteral("UPDATE Parametres SET dawesebuleba = ''"));
        // init entered the page while the seeded name was stored. Leaving and entering it again
        // keeps the test from depending on a name the page may have read then.
        child<QTabWidget>(desk->window(), "PageControl1")->setCurrentIndex(0);
        child<QTabWidget>(desk->window(), "PageControl1")->setCurrentIndex(3);
        test::ModalWatcher answers;
        QLineEdit* masked = edit("Edit12");
        QTest::keyClicks(masked, QStringLiteral("x"));
        QTest::keyClick(masked, Qt::Key_Backspace);
        // The box is emptied once by a key and once from code, so both ways of changing the text
        // are covered.
        masked->setText(QStringLiteral(" "));
        masked->clear();
        // Runs the event loop for a moment, so that a window opened through a queued call would
        // still be noticed.
        QTest::qWait(20);
        QCOMPARE(answers.dialogs, QStringList());
    }

    void dataResetWindow_data() {
        QTest::addColumn<bool>("stockBox");
        QTest::addColumn<bool>("receiptsBox");
        QTest::addColumn<bool>("salesBox");
        QTest::addColumn<bool>("yes");
        // Each box is tried alone and in combination, since each must clear its own table and
        // leave the others. The row "none" is answered Yes, but no question is expected in it.
        QTest::newRow("stock alone") << true << false << false << true;
        QTest::newRow("receipts alone") << false << true << false << true;
        QTest::newRow("sales alone") << false << false << true << true;
        QTest::newRow("receipts and sales") << false << true << true << true;
        QTest::newRow("all three") << true << true << true << true;
        QTest::newRow("all three, answered No") << true << true << true << false;
        QTest::newRow("none") << false << false << false << true;
    }
    void dataResetWindow() {
        QFETCH(bool, stockBox);
        QFETCH(bool, receiptsBox);
        QFETCH(bool, salesBox);
        QFETCH(bool, yes);
        // An open order: its lines go with the others.
        desk::addDish(*d, 2, 2, 1, QStringLiteral("ნიკა"));
        QDialog* window = page->resetWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->windowTitle(), QStringLiteral("წაშლა"));
        child<QCheckBox>(window, "CheckBox1")->setChecked(stockBox);
        child<QCheckBox>(window, "CheckBox2")->setChecked(receiptsBox);
        child<QCheckBox>(window, "CheckBox3")->setChecked(salesBox);
        // The order of the fields is that of CheckBox1 to CheckBox3.
        const datareset::Choice choice{stockBox, receiptsBox, salesBox};
        {
            test::ModalWatcher answers(yes ? QMessageBox::Yes : QMessageBox::No);
            child<QPushButton>(window, "Button1")->click();
            // The question names what goes and how much of it: 3 stocked items, 2 receipts,
            // 2 order lines of which one open order.
            QCOMPARE(answers.messages,
                     stockBox || receiptsBox || salesBox
                         ? QStringList{desktop::DataResetWindow::question(choice, {3, 2, 2, 1})}
                         : QStringList());
        }
        // Only the answer No keeps the window open. With no box checked it closes too, without a
        // question.
        QCOMPARE(window->isVisible(), !yes);
        window->hide();
        // The open order took one of the 100 pieces of dish 2, so the untouched stock is 10 + 99 +
        // 50 = 159.
        QCOMPARE(test::scalar(*d, QStringLiteral("SELECT SUM(raodenoba) FROM kerdzebi")),
                 stockBox && yes ? 0.0 : 159.0);
        QCOMPARE(test::count(*d, QStringLiteral("SELECT COUNT(*) FROM migeba")),
                 receiptsBox && yes ? 0 : 2);
        // Two lines: the seeded one and the one added above for table 2.
        QCOMPARE(test::count(*d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi")),
                 salesBox && yes ? 0 : 2);
    }

    // A failure of the last operation, answered Yes, leaves everything and the window open.
    void dataResetFailing() {
        // The trigger makes the deletion of the order lines fail. A SQLite trigger fires for each
        // row, so it needs the seeded line to be there; the body can raise the error by itself.
        if (test::engine() == db::Engine::SQLite) {
            d->execute(QStringLiteral("CREATE TRIGGER keep_lines BEFORE DELETE ON Shekvetebi "
                                      "BEGIN SELECT RAISE(ABORT, 'kept'); END"));
        } else {
            // PostgreSQL triggers call a function, so that is created first. The dollar quoting
            // lets its body contain 'kept' without doubled quotes.
            d->execute(QStringLiteral("CREATE FUNCTION keep_lines() RETURNS trigger LANGUAGE "
                                      "plpgsql AS $$ BEGIN RAISE EXCEPTION 'kept'; END $$"));
            d->execute(QStringLiteral("CREATE TRIGGER keep_lines BEFORE DELETE ON Shekvetebi "
                                      "FOR EACH STATEMENT EXECUTE FUNCTION keep_lines()"));
        }
        QDialog* window = page->resetWindow();
        window->show();
        // All three boxes are checked so that there is other work to undo when the order lines
        // cannot be deleted.
        for (const char* box : {"CheckBox1", "CheckBox2", "CheckBox3"})
            child<QCheckBox>(window, box)->setChecked(true);
        test::ModalWatcher answers(QMessageBox::Yes);
        child<QPushButton>(window, "Button1")->click();
        QCOMPARE(answers.messages.size(), 2); // the question, then the error
        QVERIFY(window->isVisible());
        // The full 160, because this test opens no order. Together with the two receipts and the
        // one line below it shows that nothing was left half done.
        QCOMPARE(test::scalar(*d, QStringLiteral("SELECT SUM(raodenoba) FROM kerdzebi")), 160.0);
        QCOMPARE(test::count(*d, QStringLiteral("SELECT COUNT(*) FROM migeba")), 2);
        QCOMPARE(test::count(*d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi")), 1);
        window->hide();
    }

    void remoteSupport() {
        test::ModalWatcher answers;
        // With the variable unset, the click must only tell that no remote support is set up.
        click("SpeedButton3");
        QCOMPARE(answers.messages, QStringList{desktop::SettingsPage::noRemoteSupport});

        // The program is started as named, without a shell or arguments.
        QTemporaryDir folder;
        const QString program = folder.filePath(QStringLiteral("support.sh"));
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script creates "started" beside itself only when it got no arguments, so the file
        // proves both the start and the empty argument list.
        script.write("#!/bin/sh\n[ $# -eq 0 ] && touch \"$(dirname \"$0\")/started\"\n");
        // The file must be closed before the start: this writes out the buffered text, and Linux
        // refuses to execute a file that is open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("VELMORA_REMOTE_SUPPORT", program.toUtf8());
        click("SpeedButton3");
        // The program runs as a separate process, so its file appears some time after the click;
        // the wait ends as soon as it does.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder.filePath(QStringLiteral("started"))), 20000);
        // Still the one message from the first click: a successful start is silent.
        QCOMPARE(answers.messages.size(), 1);

        // Nothing exists at this path, so the start fails and the user must be told.
        qputenv("VELMORA_REMOTE_SUPPORT", folder.filePath(QStringLiteral("missing")).toUtf8());
        click("SpeedButton3");
        QCOMPARE(answers.messages.size(), 2);
        QVERIFY(answers.messages.last().contains(QStringLiteral("ვერ გაეშვა")));
    }
};

// The tests create widgets, which need a QApplication. The moc include below is required because
// the Q_OBJECT class is defined in a source file and not in a header.
VELMORA_DB_TEST_MAIN_APP(SettingsPageTest, QApplication)
#include "tst_settingspage.moc"
