// The back office's reports on two years of a busy restaurant: 1 000 000 order lines, 50 000
// receipts, 100 000 deletion log rows, 20 000 debts and 5 000 stock items, on SQLite and, when
// VELMORA_TEST_PG names a server, on PostgreSQL. Measures what a grid shows when a report
// opens (its first page and its footer) for a day, a month and the whole two years, and the
// warehouse filter per keystroke.
//
//   bench-reports [--keep] [--reps N]
//
// --keep keeps the databases (/tmp/velmora-bench-reports.sqlite and the PostgreSQL database
// velmora_bench_reports) and uses them again on the next run instead of generating the data;
// the missing indexes are then added first, as `velmora-db upgrade` does.
#include "bigdata.h"
#include "db/database.h"
#include "db/query.h"
#include "db/schema.h"
#include "db/transaction.h"
#include "debts.h"
#include "receiving.h"
#include "reports.h"
#include "scratchdb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <vector>

using namespace velmora;

namespace {

using bench::Timing;
using bench::measure;
using namespace bench;

// The first page of a grid and the report's footer, timed apart and together.
void sales(const char* engine, db::Db& d, int reps, const QString& what, const QDate& first,
           const QDate& last, const char* target, const QString& waiter = QStringLiteral("%")) {
    reports::SalesFilter f;
    f.first = first;
    f.last = last;
    f.waiter = waiter;
    std::size_t shown = 0;
    reports::SalesTotals totals;
    const Timing page = measure(reps, [&] { shown = reports::salesLines(d, f, {0, 100}).size(); });
    const Timing foot = measure(reps, [&] { totals = reports::salesTotals(d, f); });
    const Timing both = measure(reps, [&] {
        reports::salesLines(d, f, {0, 100});
        reports::salesTotals(d, f);
    });
    row(engine, QStringLiteral("sales, %1: first page").arg(what), page, "");
    row(engine, QStringLiteral("sales, %1: totals").arg(what), foot, "");
    row(engine, QStringLiteral("sales, %1: page + totals").arg(what), both, target);
    std::printf("%-9s   (%zu rows shown, %d tables, sales %.4f, consignment %.4f)\n", engine, shown,
                totals.tables, totals.sulgfasi, totals.consignment);
}

void receipts(const char* engine, db::Db& d, int reps, const QString& what, const QDate& first,
              const QDate& last) {
    reports::ReceiptsFilter f;
    f.first = first;
    f.last = last;
    std::size_t shown = 0;
    row(engine, QStringLiteral("receipts, %1: page + totals").arg(what),
        measure(reps,
                [&] {
                    shown = reports::receipts(d, f, {0, 100}).size();
                    reports::receiptTotals(d, f);
                }),
        "50 ms");
    std::printf("%-9s   (%zu rows shown)\n", engine, shown);
}

void deletions(const char* engine, db::Db& d, int reps, const QString& what, const QDate& first,
               const QDate& last) {
    std::size_t shown = 0;
    row(engine, QStringLiteral("deletions, %1: first page").arg(what),
        measure(reps,
                [&] {
                    shown = reports::deletions(d, QStringLiteral("%"), QStringLiteral("%"), first,
                                               last, {0, 100})
                                .size();
                }),
        "50 ms");
    std::printf("%-9s   (%zu rows shown)\n", engine, shown);
}

// The warehouse filter as a name is typed and erased: one query per keystroke.
void warehouse(const char* engine, db::Db& d, int reps) {
    const QString typed = QStringLiteral("abcde");
    QStringList patterns;
    for (int n = 1; n <= typed.size(); ++n)
        patterns << typed.left(n) + u'%';
    for (int n = typed.size() - 1; n >= 0; --n)
        patterns << typed.left(n) + u'%';
    std::vector<double> typing, whole;
    for (int r = 0; r < reps; ++r)
        for (const QString& p : patterns) {
            QElapsedTimer clock;
            clock.start();
            receiving::stockList(d, p, QStringLiteral("%"), QStringLiteral("%"));
            (p == u"%" ? whole : typing).push_back(double(clock.nsecsElapsed()) / 1e6);
        }
    for (auto* v : {&typing, &whole})
        std::sort(v->begin(), v->end());
    row(engine, QStringLiteral("warehouse filter per keystroke (%1 items)").arg(items),
        {typing[typing.size() / 2], typing.back()}, "20 ms");
    row(engine, QStringLiteral("warehouse list, all %1 items (box emptied)").arg(items),
        {whole[whole.size() / 2], whole.back()}, "20 ms");
}

void run(const char* engine, bool keep, int reps) {
    const BigDatabase big = openBigDatabase(engine, keep, QStringLiteral("velmora-bench-reports"));
    db::Db d = db::Db::open(big.settings);

    sales(engine, d, reps, QStringLiteral("the last day"), lastDay, lastDay, "50 ms");
    sales(engine, d, reps, QStringLiteral("the first day"), firstDay, firstDay, "50 ms");
    sales(engine, d, reps, QStringLiteral("a day in the middle"), firstDay.addDays(400),
          firstDay.addDays(400), "50 ms");
    sales(engine, d, reps, QStringLiteral("the last month"), lastDay.addDays(-30), lastDay, "");
    sales(engine, d, reps, QStringLiteral("two years"), firstDay, lastDay, "1 s");
    const QString waiter = QStringLiteral("ოფიციანტი 7");
    sales(engine, d, reps, QStringLiteral("the first day, one waiter"), firstDay, firstDay, "",
          waiter);
    sales(engine, d, reps, QStringLiteral("two years, one waiter"), firstDay, lastDay, "", waiter);
    receipts(engine, d, reps, QStringLiteral("a day"), lastDay, lastDay);
    receipts(engine, d, reps, QStringLiteral("the first day"), firstDay, firstDay);
    receipts(engine, d, reps, QStringLiteral("a month"), lastDay.addDays(-30), lastDay);
    deletions(engine, d, reps, QStringLiteral("a day"), lastDay, lastDay);
    deletions(engine, d, reps, QStringLiteral("the first day"), firstDay, firstDay);
    deletions(engine, d, reps, QStringLiteral("a month"), lastDay.addDays(-30), lastDay);
    // The consignment tab's searches: the newest page of one kind and its totals.
    const std::pair<QString, debts::Filter> searches[] = {
        {QStringLiteral("suppliers, all"), debts::Filter::fromBoxes(true, QString(), QString())},
        {QStringLiteral("clients, all"), debts::Filter::fromBoxes(false, QString(), QString())},
        {QStringLiteral("clients, a name"),
         debts::Filter::fromBoxes(false, QStringLiteral("კლიენტი 31"), QString())},
        {QStringLiteral("clients, a number"),
         debts::Filter::fromBoxes(false, QString(), QStringLiteral("17"))},
    };
    for (const auto& [what, filter] : searches)
        row(engine, QStringLiteral("consignment, ") + what + QStringLiteral(": page + totals"),
            measure(reps, [&, f = filter] {
                debts::list(d, f, {0, 100});
                debts::totals(d, f);
            }),
            "50 ms");
    warehouse(engine, d, reps);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return runOnEngines(app.arguments(), 5, run);
}
