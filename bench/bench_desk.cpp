// The cash desk on two years of a busy restaurant (the large data set of bigdata.h: 1 000 000
// order lines), on SQLite and, when VELMORA_TEST_PG names a server, on PostgreSQL. Run it with
// QT_QPA_PLATFORM=offscreen. On top of the two years comes this evening: 100 tables, 40 of
// them busy with orders placed through the desk (table 1 with 50 lines), three cooks sharing
// the twelve dish types, and some lines taken and started in the kitchen. The generated years'
// unfinished kitchen lines are closed, as a kitchen that finishes its work leaves them.
//
// Measured, each repeated (median and worst):
// - the table map's refresh of 100 tables (the query and the pictures), and with a repaint;
// - opening the order window of table 1 (50 lines), as a click on the map prepares it;
// - the kitchen's reload (a cook's queue and work list, query and grids);
// - the program's start to its first paint: this program started again as a child process
//   (`bench-desk --first-paint FILE.udl`) that builds the main window as MyVelmora does (the
//   office excepted), shows it, lets the start-up fill the map and renders the whole window
//   once; the parent times the child from its start to its exit, the child prints its own
//   time from main() to the end of that render.
//
//   bench-desk [--keep] [--reps N]
//
// --keep keeps the databases (/tmp/velmora-bench-desk.sqlite and the PostgreSQL database
// velmora_bench_desk) and uses them again.
#include "bigdata.h"
#include "db/connectionfile.h"
#include "db/database.h"
#include "db/query.h"
#include "desk.h"
#include "kitchen.h"
#include "kitchenpage.h"
#include "look.h"
#include "mainwindow.h"
#include "orders.h"
#include "orderwindow.h"
#include "stock.h"
#include "tablemap.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace velmora;
using bench::measure;
using bench::Timing;
using bench::row;
using bench::runOnEngines;

namespace {

constexpr int tableCount = 100;
constexpr int busyTables = 40;
constexpr int bigOrderLines = 50;
constexpr int firstOrder = 2000001; // above every generated order number
const QString cook = QStringLiteral("მზარეული 1");

void placeOrders(db::Db& d);

// This evening on top of the two years; the orders are placed once per database.
void setUpEvening(db::Db& d) {
    db::Query done(d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi WHERE USERNUM = :U"));
    if (done.bind(QStringLiteral("U"), firstOrder).exec().integer(0) == 0)
        placeOrders(d);
    // The kitchen has taken every other line and started every other one of those.
    d.execute(QStringLiteral("UPDATE Shekvetebi SET STATUSI = 1 WHERE USERNUM >= %1 AND povari = 1")
                  .arg(firstOrder));
    const std::vector<kitchen::KitchenLine> queued =
        kitchen::queue(d, QStringLiteral("%"), QStringLiteral("%"));
    for (std::size_t i = 0; i < queued.size(); i += 2) {
        kitchen::take(d, queued[i].line.id);
        if (i % 4 == 0)
            kitchen::start(d, queued[i].line.id);
    }
}

void placeOrders(db::Db& d) {
    d.execute(QStringLiteral("UPDATE Parametres SET Tables = %1, inctb = %2, momsaxureoba = 10")
                  .arg(tableCount)
                  .arg(firstOrder - 1));
    d.execute(QStringLiteral("UPDATE Shekvetebi SET STATUSI = 100 WHERE STATUSI IN (1, 2, 3)"));
    for (int c = 0; c < 3; ++c)
        for (int t = c; t < 12; t += 3)
            d.execute(QStringLiteral("INSERT INTO uplebebi (ganyofileba, povari) "
                                     "VALUES ('ტიპი %1', 'მზარეული %2')")
                          .arg(t)
                          .arg(c + 1));
    orders::ensureTableRows(d, tableCount);
    // Orders placed at the desk: table 1 with 50 lines, the others with 1 to 11.
    int dish = 1;
    for (int table = 1; table <= busyTables; ++table) {
        const int lines = table == 1 ? bigOrderLines : 1 + table % 11;
        for (int l = 0; l < lines; ++l) {
            desk::addDish(d, table, dish, 1 + l % 3, QStringLiteral("ოფიციანტი %1").arg(table % 7));
            dish = dish % bench::dishes + 1;
        }
    }
    if (d.engine() == db::Engine::PostgreSQL)
        d.execute(QStringLiteral("VACUUM ANALYZE"));
}

// The child: the main window as the program builds it, up to its first full render.
int firstPaint(const QString& udl) {
    QElapsedTimer clock;
    clock.start();
    int argc = 1;
    char name[] = "bench-desk";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("MyVelmora"));
    desktop::applyLook(app);
    db::setDefaultDatabase(db::readConnectionFile(udl));
    desktop::MainWindow window{QString()};
    window.showMaximized();
    // The start-up runs once the window is shown (a zero timer queued before this one).
    QTimer::singleShot(0, &window, [&] {
        window.grab();
        std::printf("%.1f\n", double(clock.nsecsElapsed()) / 1e6);
        std::fflush(stdout);
        app.quit();
    });
    return app.exec();
}

void startToFirstPaint(const char* engine, const db::ConnectionSettings& settings, int reps) {
    QTemporaryDir dir;
    const QString udl = dir.filePath(QStringLiteral("kavshiri.udl"));
    QFile f(udl);
    if (!f.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("cannot write ") + udl);
    f.write(db::connectionFileText(settings, dir.path()));
    f.close();
    std::vector<double> inside;
    const Timing whole = measure(reps, [&] {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--first-paint"), udl});
        child.waitForFinished(60000);
        inside.push_back(child.readAllStandardOutput().trimmed().toDouble());
        if (child.exitCode() != 0)
            std::fprintf(stderr, "%s\n", child.readAllStandardError().constData());
    });
    std::sort(inside.begin(), inside.end());
    row(engine, QStringLiteral("start to first paint (child process, start to exit)"), whole,
        "1 s");
    row(engine, QStringLiteral("start to first paint (inside: main() to render)"),
        {inside[inside.size() / 2], inside.back()}, "1 s");
}

void run(const char* engine, bool keep, int reps) {
    const bench::BigDatabase big =
        bench::openBigDatabase(engine, keep, QStringLiteral("velmora-bench-desk"));
    {
        db::Db d = db::Db::open(big.settings);
        QElapsedTimer clock;
        clock.start();
        setUpEvening(d);
        std::printf("%-9s this evening set up in %.1f s\n", engine, clock.elapsed() / 1000.0);
    }
    db::closeThreadDb();
    db::setDefaultDatabase(big.settings);
    db::Db& d = db::threadDb();

    // The table map.
    {
        desktop::TableMap map;
        map.resize(1067, 480);
        map.show();
        map.createTables();
        map.refresh();
        row(engine, QStringLiteral("table map refresh, %1 tables").arg(tableCount),
            measure(reps, [&] { map.refresh(); }), "5 ms");
        row(engine, QStringLiteral("  part: the map's query"),
            measure(reps, [&] { orders::busyTables(d, tableCount); }), "");
        row(engine, QStringLiteral("table map refresh + repaint"),
            measure(reps,
                    [&] {
                        map.refresh();
                        map.grab();
                    }),
            "");
    }

    // The order window of the table with 50 lines.
    {
        desktop::OrderWindow order;
        QStringList waiterNames;
        for (int w = 0; w < 7; ++w)
            waiterNames << QStringLiteral("ოფიციანტი %1").arg(w);
        order.setLists(stock::types(d), waiterNames);
        order.show();
        row(engine, QStringLiteral("order window of table 1, first opening"),
            measure(1, [&] { order.prepare(1); }), "30 ms");
        std::size_t shown = 0;
        const Timing t = measure(reps, [&] {
            order.prepare(1);
            shown = order.findChild<QTableWidget*>(QStringLiteral("DBGrid2"))->rowCount();
        });
        row(engine, QStringLiteral("order window of table 1, opening"), t, "30 ms",
            QStringLiteral("(%1 lines)").arg(shown));
        row(engine, QStringLiteral("  part: dish browser query (all items)"),
            measure(reps, [&] { stock::filter(d, QStringLiteral("%"), QStringLiteral("%")); }), "");
        row(engine, QStringLiteral("  part: the order's lines and sum"),
            measure(reps,
                    [&] {
                        const orders::TableState t = orders::findTable(d, 1);
                        orders::orderLines(d, t.usernum);
                        orders::orderSum(d, t.usernum);
                    }),
            "");
        row(engine, QStringLiteral("order window opening + repaint"),
            measure(reps,
                    [&] {
                        order.prepare(1);
                        order.grab();
                    }),
            "");
        order.hide();
    }

    // The kitchen.
    {
        desktop::KitchenPage page;
        page.resize(1067, 480);
        page.show();
        page.fillCooks();
        page.findChild<QComboBox*>(QStringLiteral("ComboBox11"))->setCurrentText(cook);
        auto* queue = page.findChild<QTableWidget*>(QStringLiteral("DBGrid10"));
        auto* work = page.findChild<QTableWidget*>(QStringLiteral("DBGrid11"));
        const Timing t = measure(reps, [&] {
            page.refresh();
            page.tick(); // the tick after Refresh reloads
        });
        row(engine, QStringLiteral("kitchen reload, one cook"), t, "20 ms",
            QStringLiteral("(queue %1, work list %2 rows)")
                .arg(queue->rowCount())
                .arg(work->rowCount()));
        row(engine, QStringLiteral("  part: the two kitchen queries"),
            measure(reps,
                    [&] {
                        kitchen::queue(d, cook, QStringLiteral("%"));
                        kitchen::workList(d, cook, QStringLiteral("%"));
                    }),
            "");
    }

    startToFirstPaint(engine, big.settings, std::max(3, reps / 4));
    db::closeThreadDb();
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && qstrcmp(argv[1], "--first-paint") == 0)
        return firstPaint(QString::fromLocal8Bit(argv[2]));
    QApplication app(argc, argv);
    return runOnEngines(app.arguments(), 20, run);
}
