// velmora-desk-walk: a cashier's first sale at an installed desk, with nobody at the screen.
// The install test starts it through the real launcher (/usr/bin/MyVelmora with
// VELMORA_PROGRAM), so it runs in the user's data folder and reads its kavshiri.udl there as
// MyVelmora does. It opens the desk's main window, then a free table's order window, adds the
// first dish of the menu through the quantity dialog, checks the line is in the database, and
// prints the bill with the print button: the office fills the bill (printed as PDF with
// VELMORA_PRINT_PDF) and the fiscal command file of the settings is written. Whatever the desk
// tells the cashier in a message box is printed; any of them, or a step that does not happen,
// ends the walk with status 1 and a line saying which.
//
// It runs where only the packages' libraries are installed, so it uses no Qt Test: the mouse
// events are sent as the window system would deliver them.
#include "billing.h"
#include "db/connectionfile.h"
#include "db/database.h"
#include "db/error.h"
#include "look.h"
#include "mainwindow.h"
#include "orders.h"
#include "orderwindow.h"
#include "spreadsheets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

using namespace velmora;

namespace {

QTextStream& out() {
    static QTextStream s(stdout);
    return s;
}

[[noreturn]] void fail(const QString& what) {
    out() << "walk: FAIL: " << what << Qt::endl;
    std::fflush(stdout);
    std::_Exit(1);
}

void step(const QString& what) {
    out() << "walk: " << what << Qt::endl;
}

template <typename T> T* child(QWidget* parent, const char* name) {
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        fail(QStringLiteral("the window has no %1").arg(QString::fromLatin1(name)));
    return found;
}

// Keeps the event loop turning until `done` holds; fails with `what` after `seconds`.
template <typename F> void waitFor(F done, int seconds, const QString& what) {
    const QDeadlineTimer deadline(seconds * 1000);
    while (!done()) {
        if (deadline.hasExpired())
            fail(what);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
}

// Answers every modal window as it comes up: the quantity dialog with the quantity, a
// message box with OK (its text kept), any other dialog is closed (its name kept).
class Cashier : public QObject {
public:
    explicit Cashier(QString quantity) : quantity_(std::move(quantity)) {
        connect(&timer_, &QTimer::timeout, this, [this] { answer(); });
        timer_.start(10);
    }

    QStringList told;
    QStringList closed;
    int quantitiesGiven = 0;

private:
    void answer() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            told << box->text();
            out() << "walk: the desk says: " << box->text() << Qt::endl;
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->accept();
        } else if (w->objectName() == u"Raodenoba") {
            child<QLineEdit>(w, "rao")->setText(quantity_);
            ++quantitiesGiven;
            child<QPushButton>(w, "Button1")->click();
        } else if (auto* dialog = qobject_cast<QDialog*>(w)) {
            closed << dialog->objectName();
            dialog->reject();
        }
    }

    QString quantity_;
    QTimer timer_;
};

void mouse(QWidget* target, QEvent::Type type, QPoint at) {
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// A double-click on a cell as the window system delivers it: press, release, double-click,
// release.
void doubleClickCell(QTableView* grid, int row, int column) {
    const QPoint at = grid->visualRect(grid->model()->index(row, column)).center();
    QWidget* viewport = grid->viewport();
    mouse(viewport, QEvent::MouseButtonPress, at);
    mouse(viewport, QEvent::MouseButtonRelease, at);
    mouse(viewport, QEvent::MouseButtonDblClick, at);
    mouse(viewport, QEvent::MouseButtonRelease, at);
}

// The lines of the table's open order for `dish`, read afresh from the database.
int linesOf(int table, const QString& dish) {
    db::Db& db = db::threadDb();
    const orders::TableState row = orders::findTable(db, table);
    if (!orders::occupied(row.busy))
        return 0;
    int found = 0;
    for (const orders::OrderLine& line : orders::orderLines(db, row.usernum))
        found += line.kerdziDas == dish ? 1 : 0;
    return found;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    desktop::setUpDesk(app); // as MyVelmora's main does
    // The launcher asks the desk to explain itself when there is no connection file.
    if (QCoreApplication::arguments().contains(QStringLiteral("--no-connection-file")))
        fail(QStringLiteral("the launcher found no connection file"));
    // The installed desk's folder, where the bill's template is.
    const QString templates = QStringLiteral("/usr/lib/velmora");

    step(QStringLiteral("in %1 as %2").arg(QDir::currentPath(), qEnvironmentVariable("USER")));
    try {
        db::setDefaultDatabase(db::readConnectionFile(QStringLiteral("kavshiri.udl")));
    } catch (const Error& e) {
        fail(QStringLiteral("kavshiri.udl: ") + e.message());
    }

    Cashier cashier(QStringLiteral("2"));
    desktop::MainWindow window;
    desktop::OrderWindow* order = window.orderWindow();
    order->openBillSheet = desktop::openOfficeBillSheet;
    order->templateFolder = templates;
    window.show();
    desktop::startOffice();
    waitFor([&] { return window.changeWatch() != nullptr || !cashier.told.isEmpty(); }, 60,
            QStringLiteral("the main window did not start up"));
    if (!cashier.told.isEmpty())
        fail(QStringLiteral("the desk spoke up at start-up"));
    step(QStringLiteral("main window started"));

    int table = 0;
    try {
        for (const orders::TableState& t : orders::allTables(db::threadDb()))
            if (!orders::occupied(t.busy)) {
                table = t.tableNum;
                break;
            }
    } catch (const Error& e) {
        fail(e.message());
    }
    if (table == 0)
        fail(QStringLiteral("no free table"));

    // The order window as the map opens it, shown without its modal loop so the walk goes on.
    if (!order->prepare(table))
        fail(QStringLiteral("table %1 could not be opened").arg(table));
    order->show();
    waitFor([&] { return order->isVisible(); }, 10,
            QStringLiteral("the order window stayed hidden"));
    auto* dishes = child<QTableView>(order, "DBGrid1");
    waitFor([&] { return dishes->model()->rowCount() > 0; }, 10,
            QStringLiteral("the menu is empty"));
    const QString dish = dishes->model()->index(0, 0).data().toString();
    step(QStringLiteral("table %1 open, ordering %2").arg(table).arg(dish));

    doubleClickCell(dishes, 0, 0);
    if (cashier.quantitiesGiven != 1)
        fail(QStringLiteral("the quantity dialog did not come up"));
    if (!cashier.told.isEmpty())
        fail(QStringLiteral("adding the dish was refused"));
    if (child<QTableWidget>(order, "DBGrid2")->rowCount() != 1)
        fail(QStringLiteral("the order window shows no line"));
    try {
        if (linesOf(table, dish) != 1)
            fail(QStringLiteral("the line is not in the database"));
    } catch (const Error& e) {
        fail(e.message());
    }
    step(QStringLiteral("the dish is saved"));

    child<QPushButton>(order, "SpeedButton2")->click();
    if (!cashier.told.isEmpty())
        fail(QStringLiteral("the bill was not printed"));
    if (order->fiscalStatus() != u"00")
        fail(QStringLiteral("the fiscal printer answered \"%1\"").arg(order->fiscalStatus()));
    step(QStringLiteral("the bill is printed and the fiscal printer answered 00"));

    order->close();
    window.close();
    return 0;
}
