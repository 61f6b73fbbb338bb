// Two years of a busy restaurant, the same on every engine (a fixed seed), for the benchmarks
// that need a large database: 1 000 000 order lines, 50 000 receipts, 100 000 deletion log
// rows, 20 000 debts and 5 000 stock items.
#pragma once

#include "db/database.h"
#include "scratchdb.h"

#include <QDate>
#include <QString>

#include <functional>
#include <memory>

namespace velmora::bench {

inline constexpr int orderLines = 1000000;
inline constexpr int receiptRows = 50000;
inline constexpr int logRows = 100000;
inline constexpr int debtRows = 20000;
inline constexpr int items = 5000;
inline constexpr int dishes = 300; // the first items are the menu
inline constexpr int waiters = 30;
inline constexpr int tables = 20;
inline constexpr int suppliers = 30;
inline constexpr int days = 730;
inline const QDate firstDay(2025, 1, 1);
inline const QDate lastDay = firstDay.addDays(days - 1);

inline const QString clientDebtor = QStringLiteral("კლიენტი");
inline const QString supplierDebtor = QStringLiteral("მომწოდებელი");

// Writes the whole data set into an empty schema, inside the caller's transaction.
void generate(db::Db& d);

// The large database on one engine ("sqlite" or "postgres"): a scratch database filled now,
// or, with `keep`, the kept one named `keptName` (/tmp/<keptName>.sqlite, or that database on
// the server of VELMORA_TEST_PG), filled on its first use and upgraded as `velmora-db upgrade`
// does on the next ones. Prints what it did.
struct BigDatabase {
    std::unique_ptr<test::ScratchDatabase> scratch;
    db::ConnectionSettings settings;
    bool fresh = false; // the data was generated now
};
BigDatabase openBigDatabase(const char* engine, bool keep, const QString& keptName);

struct Timing {
    double median = 0, worst = 0;
};
// Runs `work` `reps` times; the median and the worst in milliseconds.
Timing measure(int reps, const std::function<void()>& work);
// Prints one measured case: engine, what, median, worst, target and a note.
void row(const char* engine, const QString& what, const Timing& t, const char* target,
         const QString& note = QString());
// The main of a benchmark on the big database: `run(engine, keep, reps)` on SQLite, then on
// PostgreSQL when VELMORA_TEST_PG names a server; "--keep" keeps the databases, "--reps N"
// sets the repetitions. Returns the exit code.
int runOnEngines(const QStringList& args, int defaultReps,
                 const std::function<void(const char* engine, bool keep, int reps)>& run);

} // namespace velmora::bench
