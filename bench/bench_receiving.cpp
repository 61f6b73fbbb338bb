// Goods receiving at speed: 1 000 receipts saved in a row through the core (each its own
// transaction: receipt, stock, prices, and on consignment the supplier's debt), on SQLite and,
// when VELMORA_TEST_PG names a server, on PostgreSQL; and the receiving page's stock list
// filtered on 5 000 items, one keystroke at a time (query and grid).
#include "db/database.h"
#include "db/query.h"
#include "receiving.h"
#include "receivingpage.h"
#include "scratchdb.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>

#include <algorithm>
#include <cstdio>

using namespace velmora;

namespace {

constexpr int receipts = 1000;
// Used by the filter measurement only; the receipts are spread over 50 items.
constexpr int items = 5000;

// Inserts all items in one transaction through one query that is bound anew for each row, which
// avoids a commit per item. The running number keeps names distinct, while stems, types and
// suppliers repeat every 5, 12 and 30 items: i = 14 gets the fifth stem, type 2 and supplier 14.
void seedItems(db::Db& d, int count) {
    db::transact(d, [&](db::Transaction& tx) {
        db::Query q(tx.db(), QStringLiteral("INSERT INTO kerdzebi (Dasaxeleba, asagebi, gasayidi, "
                                            "tipi, raodenoba, momwodebeli) VALUES "
                                            "(:D, 1.5, 4, :T, 10, :M)"));
        const QStringList stems{QStringLiteral("ხაჭაპური"), QStringLiteral("ხინკალი"),
                                QStringLiteral("ლობიო"), QStringLiteral("მწვადი"),
                                QStringLiteral("ლუდი")};
        for (int i = 0; i < count; ++i) {
            q.bindText(QStringLiteral("D"), QStringLiteral("%1 %2").arg(stems[i % 5]).arg(i))
                .bindText(QStringLiteral("T"), QStringLiteral("ტიპი %1").arg(i % 12))
                .bindText(QStringLiteral("M"), QStringLiteral("მომწოდებელი %1").arg(i % 30))
                .exec();
        }
    });
}

void saveReceipts(const char* engine) {
    // ScratchDatabase is given no engine as an argument, so the variable has to be set before it
    // is constructed.
    qputenv("VELMORA_TEST_ENGINE", engine);
    test::ScratchDatabase scratch;
    db::Db d = scratch.openWithSchema();
    seedItems(d, 50);
    // Both rounds use the same database, so the consignment round starts with the 1000 plain
    // receipts already stored.
    for (const bool onConsignment : {false, true}) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < receipts; ++i) {
            receiving::Entry e;
            // Cycles through ids 1 to 50, which relies on the fresh table numbering the seeded
            // rows from 1. Each item receives 20 receipts per round.
            e.itemId = i % 50 + 1;
            e.quantity = QStringLiteral("3");
            e.purchasePrice = QStringLiteral("1.25");
            e.salePrice = QStringLiteral("4");
            e.supplier = QStringLiteral("შპს ნიკორა");
            // Twenty receipts in a row share a document number. The plain round uses D-0 to D-49
            // and the consignment round D-1000 to D-1049, so the two never share one.
            e.document = QStringLiteral("D-%1").arg(i / 20 + (onConsignment ? 1000 : 0));
            e.consignment = onConsignment;
            e.day = QDate(2026, 12, 15);
            receiving::save(d, e);
        }
        // At least 1 ms, since the rate below divides by it. A round of 2500 ms prints as 400
        // receipts/s.
        const qint64 ms = std::max<qint64>(clock.elapsed(), 1);
        std::printf("%-10s %-28s %6lld ms  %7.0f receipts/s\n", engine,
                    onConsignment ? "1000 receipts, consignment" : "1000 receipts",
                    static_cast<long long>(ms), receipts * 1000.0 / double(ms));
        std::fflush(stdout);
    }
}

void filterStock() {
    qputenv("VELMORA_TEST_ENGINE", "sqlite");
    test::ScratchDatabase scratch;
    {
        db::Db d = scratch.openWithSchema();
        seedItems(d, items);
    }
    // The page is constructed without a connection and the direct query uses threadDb(), so the
    // default must name the scratch database before either runs.
    db::setDefaultDatabase(scratch.settings());
    {
        desktop::ReceivingPage page;
        page.resize(1067, 500);
        page.show();
        page.prepare();
        auto* name = page.findChild<QLineEdit*>(QStringLiteral("Edit3"));
        auto* list = page.findChild<QTableView*>(QStringLiteral("DBGrid4"));
        {
            QElapsedTimer clock;
            clock.start();
            for (int i = 0; i < 10; ++i)
                receiving::stockList(db::threadDb(), QStringLiteral("%"), QStringLiteral("%"),
                                     QStringLiteral("%"));
            // Dividing by 10e6 does two steps at once: ten runs, and a million nanoseconds per
            // millisecond. A total of 45 000 000 ns prints as 4.5 ms.
            std::printf("stock list query alone, all %d items: %.1f ms\n", items,
                        double(clock.nsecsElapsed()) / 10e6);
        }
        const QString typed = QStringLiteral("ხაჭაპური 12");
        for (int round = 0; round < 3; ++round) {
            qint64 worst = 0;
            qint64 total = 0;
            int strokes = 0;
            // Typing the name, then erasing it again: the list grows back to all 5 000.
            QStringList texts;
            // The eleven characters give 11 growing texts and then 11 shrinking ones, the last of
            // them empty, so a round has 22 strokes. Ending on an empty box also means the next
            // round's first text is a real change; QLineEdit emits no textChanged for an equal
            // text.
            for (int n = 1; n <= typed.size(); ++n)
                texts << typed.left(n);
            for (int n = typed.size() - 1; n >= 0; --n)
                texts << typed.left(n);
            for (const QString& text : texts) {
                QElapsedTimer clock;
                clock.start();
                name->setText(text);
                // Runs the events already queued by the change, so a repaint it asked for counts
                // towards this stroke.
                QCoreApplication::processEvents();
                const qint64 us = clock.nsecsElapsed() / 1000;
                worst = std::max(worst, us);
                total += us;
                ++strokes;
            }
            std::printf("stock filter on %d items: %d keystrokes, mean %.1f ms, worst %.1f ms "
                        "(list of %d at the end)\n",
                        items, strokes, double(total) / strokes / 1000.0, double(worst) / 1000.0,
                        list->model()->rowCount());
            std::fflush(stdout);
        }
    }
    // Comes after the page is destroyed and before scratch goes at the end of the function, so the
    // thread's connection is closed while its database still exists.
    db::closeThreadDb();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    try {
        saveReceipts("sqlite");
        // PostgreSQL is measured only when a server is named. An Error from one step skips those
        // after it and ends the program with 1.
        if (!qEnvironmentVariableIsEmpty("VELMORA_TEST_PG"))
            saveReceipts("postgres");
        filterStock();
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
