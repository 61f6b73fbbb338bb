/*
 * Fills a large restaurant database and supplies the timing and printing helpers for benchmarks
 * that run on it. runOnEngines reads the flags and calls the benchmark once per engine; the
 * benchmark can then get its database from openBigDatabase, time work with measure and print it
 * with row. openBigDatabase runs generate only when it finds no tables, and otherwise upgrades
 * what is there. generate draws everything from one random generator in a fixed sequence and
 * writes through Bulk, so adding, removing or reordering a single draw changes all the data after
 * it.
 */
#include "bigdata.h"

#include "db/query.h"
#include "db/schema.h"
#include "db/transaction.h"

#include <QElapsedTimer>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <vector>

namespace velmora::bench {

namespace {

// Rows for one table, written fast: a prepared statement run once a row on SQLite (inside
// the caller's transaction), multi-row INSERTs of a few thousand rows on PostgreSQL.
class Bulk {
public:
    // The engine is chosen once, here: insert_ is set on SQLite and stays empty elsewhere, and
    // add() goes by that. Both ways share head_, completed either with question marks, "(?, ?, ?)"
    // for three columns, or with literal rows.
    Bulk(db::Db& d, QString table, const QStringList& columns)
        : d_(d), head_(QStringLiteral("INSERT INTO %1 (%2) VALUES ")
                           .arg(table, columns.join(QStringLiteral(", ")))) {
        if (d.engine() == db::Engine::SQLite) {
            insert_.emplace(d.handle());
            QStringList marks;
            for (qsizetype i = 0; i < columns.size(); ++i)
                marks << QStringLiteral("?");
            if (!insert_->prepare(head_ + u'(' + marks.join(QStringLiteral(", ")) + u')'))
                throw Error(QStringLiteral("cannot prepare the insert into %1").arg(table));
        }
    }
    // Sends the last, partly filled batch. A Bulk must therefore end before the caller's
    // transaction commits, and d must outlive it. On SQLite rows_ stays 0 and this does nothing.
    ~Bulk() { flush(); }

    void add(const std::vector<QVariant>& row) {
        if (insert_) {
            // Values are bound by position, so a row must have the number and order of the
            // constructor's columns.
            for (std::size_t i = 0; i < row.size(); ++i)
                insert_->bindValue(int(i), row[i]);
            if (!insert_->exec())
                throw Error(QStringLiteral("insert failed: ") + head_);
            return;
        }
        // The first row of a batch opens a new INSERT and later rows continue it after a comma.
        // flush() sets rows_ back to 0, which starts the next statement.
        buffer_ += rows_ == 0 ? head_ : QStringLiteral(",");
        buffer_ += u'(';
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0)
                buffer_ += u',';
            buffer_ += literal(row[i]);
        }
        buffer_ += u')';
        // Batching saves a round trip per row while bounding the statement's size: the 1 000 000
        // order lines take 500 statements.
        if (++rows_ == 2000)
            flush();
    }

    void flush() {
        if (rows_ == 0)
            return;
        d_.execute(buffer_);
        buffer_.clear();
        rows_ = 0;
    }

private:
    // Turns a value into SQL text for the batched INSERT. Integers and doubles are written bare,
    // always with a decimal point; other types become quoted text.
    static QString literal(const QVariant& v) {
        if (v.isNull())
            return QStringLiteral("NULL");
        switch (v.typeId()) {
        case QMetaType::Int:
            return QString::number(v.toInt());
        case QMetaType::Double:
            // 17 significant digits bring back exactly the same double, though 0.1 is then written
            // as 0.10000000000000001.
            return QString::number(v.toDouble(), 'g', 17);
        default:
            // A quote inside the text is doubled, so a'b becomes 'a''b' and does not end the
            // literal early.
            return u'\'' + v.toString().replace(u'\'', QStringLiteral("''")) + u'\'';
        }
    }

    db::Db& d_;
    QString head_;
    std::optional<QSqlQuery> insert_;
    QString buffer_;
    int rows_ = 0;
};

// Date and time as the text the tables store, counted in seconds from the start of the day: 36000
// normally gives 10:00:00, and the default gives midnight.
QString at(const QDate& day, int seconds = 0) {
    return day.startOfDay().addSecs(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A stock item kept in memory, so that later rows can copy its name and prices without a query.
// Item number k sits at stock[k - 1], so this order must match the order of insertion.
struct Item {
    QString name;
    double cost = 0;
    double price = 0;
};

} // namespace

void generate(db::Db& d) {
    std::mt19937 rnd(20261215);
    // Both bounds are inclusive. The standard does not fix how distributions turn generator output
    // into numbers, so the data repeats only with the same standard library.
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rnd); };
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rnd) < p; };

    // Stock items: Latin names of random letters, so that "a", "ab", "abc"... narrow the list.
    std::vector<Item> stock;
    {
        // The enclosing block ends k before any orders are written. With batches, 5 000 items go
        // out as two full ones and a last 1 000 from the destructor.
        Bulk k(d, QStringLiteral("kerdzebi"),
               {QStringLiteral("Dasaxeleba"), QStringLiteral("asagebi"), QStringLiteral("gasayidi"),
                QStringLiteral("tipi"), QStringLiteral("raodenoba"), QStringLiteral("momwodebeli"),
                QStringLiteral("prioriteti")});
        for (int i = 0; i < items; ++i) {
            QString name;
            for (int c = 0; c < 6; ++c)
                name += QChar(u'a' + uniform(0, 7));
            Item it{QStringLiteral("%1 %2").arg(name).arg(i + 1), uniform(50, 2500) / 100.0, 0};
            // The price is a multiple of 0.50, above the cost and at most about twice it. A cost
            // of 10.00 draws 20 to 41 and gives 10.50 to 21.00.
            it.price = uniform(int(it.cost * 2), int(it.cost * 4) + 1) / 2.0 + 0.5;
            k.add({it.name, it.cost, it.price, QStringLiteral("ტიპი %1").arg(i % 12),
                   double(uniform(0, 200)), QStringLiteral("მომწოდებელი %1").arg(i % suppliers),
                   i % 3});
            stock.push_back(it);
        }
    }

    // Two years, busier at the weekend; the lines come to exactly orderLines.
    std::vector<int> perDay(days);
    {
        double weights = 0;
        std::vector<double> w(days);
        for (int i = 0; i < days; ++i) {
            // Qt counts Monday as 1, so 5 and above are Friday to Sunday. The second factor varies
            // each day by up to a tenth either way.
            const int dow = firstDay.addDays(i).dayOfWeek();
            w[i] = (dow >= 5 ? 1.3 : 0.85) * (0.9 + 0.2 * uniform(0, 100) / 100.0);
            weights += w[i];
        }
        int total = 0;
        for (int i = 0; i < days; ++i) {
            // Truncation loses less than one line a day, so the sum falls short by fewer than
            // `days` lines; the last day takes the remainder.
            perDay[i] = int(orderLines * w[i] / weights);
            total += perDay[i];
        }
        perDay.back() += orderLines - total;
    }

    const QStringList operations{QStringLiteral("წაშლა"), QStringLiteral("შემცირება"),
                                 QStringLiteral("გაუქმება")};
    // Repeated entries act as weights: a quantity of 1 comes up half the time, 2 a quarter, 3 and
    // 0.5 an eighth each. In percents, 10 is drawn half the time.
    const double quantities[] = {1, 1, 1, 1, 2, 2, 3, 0.5};
    const double percents[] = {0, 10, 10, 18};

    // The four writers stay open together, each with its own buffer, because every day adds rows
    // to all four tables. They end with this function, which sends their last rows while the
    // caller's transaction is still open.
    Bulk lines(d, QStringLiteral("Shekvetebi"),
               {QStringLiteral("Kerdzi_N"), QStringLiteral("Kerdzi_DAS"), QStringLiteral("AFASI"),
                QStringLiteral("GFASI"), QStringLiteral("Raodenoba"), QStringLiteral("OFFICIANT"),
                QStringLiteral("Tarigi"), QStringLiteral("STATUSI"), QStringLiteral("Starttime"),
                QStringLiteral("endtime"), QStringLiteral("povari"), QStringLiteral("TableNum"),
                QStringLiteral("momsaxureoba"), QStringLiteral("USERNUM")});
    Bulk log(d, QStringLiteral("DELS"),
             {QStringLiteral("KERid"), QStringLiteral("RAODENOBA"), QStringLiteral("MAGIDA"),
              QStringLiteral("SHEKVETISN"), QStringLiteral("TARIGI"), QStringLiteral("RAQNA"),
              QStringLiteral("das")});
    Bulk received(d, QStringLiteral("migeba"),
                  {QStringLiteral("ID_DAS"), QStringLiteral("Dasaxeleba"),
                   QStringLiteral("asagebi"), QStringLiteral("gasayidi"),
                   QStringLiteral("raodenoba"), QStringLiteral("tipi"), QStringLiteral("momwSN"),
                   QStringLiteral("momwFN"), QStringLiteral("sab_n"), QStringLiteral("tarigi")});
    Bulk debts(d, QStringLiteral("nisiebi"),
               {QStringLiteral("SN"), QStringLiteral("FN"), QStringLiteral("whois"),
                QStringLiteral("nisia"), QStringLiteral("shettanxa"), QStringLiteral("tarigi"),
                QStringLiteral("USERNUM")});

    // Rows written so far. Each day's share is the rounded-down running target minus this count,
    // so the fractions carry over: the log gets 136 rows on day one, 137 on day two and exactly
    // logRows in the end. The largest product, 730 * 100000, fits an int.
    int logDone = 0, receiptsDone = 0, debtsDone = 0;
    for (int i = 0; i < days; ++i) {
        const QDate day = firstDay.addDays(i);
        const QString midnight = at(day);
        // Order lines: orders of 1–11 lines; the order number starts at 1 every day.
        int orders = 0;
        for (int left = perDay[i]; left > 0;) {
            const int usernum = ++orders;
            const int table = uniform(1, tables);
            const QString waiter = QStringLiteral("ოფიციანტი %1").arg(uniform(1, waiters));
            const double percent = percents[uniform(0, 3)];
            const int start = uniform(10 * 3600, 23 * 3600);
            // The day's last order is cut to what is left, so the day gets exactly perDay[i]
            // lines.
            const int n = std::min(left, uniform(1, 11));
            for (int l = 0; l < n; ++l) {
                const int dish = uniform(1, dishes);
                const Item& it = stock[dish - 1];
                // About 90 in 100 lines get 100, 5 get -5 and the other 5 share 0 to 3. The later
                // draws happen only when the first one fails.
                const int status = chance(0.9) ? 100 : chance(0.5) ? -5 : uniform(0, 3);
                // The braces guarantee evaluation from left to right, which fixes the order of the
                // draws inside. Each line starts a minute after the one before and ends 15 minutes
                // after its own start, 23:25 at the latest.
                lines.add({dish, it.name, it.cost, it.price, quantities[uniform(0, 7)], waiter,
                           midnight, status, at(day, start + 60 * l), at(day, start + 900 + 60 * l),
                           uniform(0, 1), table, percent, usernum});
            }
            left -= n;
        }
        // Deletion log rows at times of the day.
        const int logToday = (i + 1) * logRows / days - logDone;
        std::vector<int> times(logToday);
        for (int& t : times)
            t = uniform(10 * 3600, 24 * 3600 - 1);
        // Sorted, so that the log is inserted in time order within the day, as the days themselves
        // are.
        std::sort(times.begin(), times.end());
        for (int t : times) {
            const int dish = uniform(1, dishes);
            // uniform(1, orders) needs at least one order that day. About 1 370 lines a day ensure
            // it; an orderLines far smaller would not.
            log.add({dish, quantities[uniform(0, 7)], uniform(1, tables), uniform(1, orders),
                     at(day, t), operations[uniform(0, 2)], stock[dish - 1].name});
        }
        logDone += logToday;
        // Receipts of goods, a document of about ten lines from one supplier.
        const int receivedToday = (i + 1) * receiptRows / days - receiptsDone;
        for (int r = 0; r < receivedToday; ++r) {
            const int item = uniform(1, items);
            const Item& it = stock[item - 1];
            // Ten rows in a row share a document number, and the number decides the supplier: row
            // 317 is in document 31, from supplier 1. The count runs on across days, so a document
            // may continue on the next one.
            const int supplier = (receiptsDone + r) / 10 % suppliers;
            received.add({item, it.name, it.cost, it.price, double(uniform(1, 50)),
                          QStringLiteral("ტიპი %1").arg((item - 1) % 12),
                          QStringLiteral("4000%1").arg(supplier, 5, 10, QChar(u'0')),
                          QStringLiteral("მომწოდებელი %1").arg(supplier),
                          QStringLiteral("ზ-%1").arg((receiptsDone + r) / 10), midnight});
        }
        receiptsDone += receivedToday;
        // Debts: three in four of clients (an order of the day, cleared on it or just after
        // midnight), the rest to suppliers for a document.
        const int debtsToday = (i + 1) * debtRows / days - debtsDone;
        for (int n = 0; n < debtsToday; ++n) {
            if (chance(0.75)) {
                debts.add({QString(), QStringLiteral("კლიენტი %1").arg(uniform(1, 400)),
                           clientDebtor, uniform(500, 30000) / 100.0, 0.0,
                           chance(0.1) ? at(day.addDays(1)) : midnight,
                           QString::number(uniform(1, orders))});
            } else {
                const int supplier = uniform(0, suppliers - 1);
                // Built as in the receipts, so a supplier has the same number and name in both
                // tables: supplier 7 is 400000007.
                debts.add({QStringLiteral("4000%1").arg(supplier, 5, 10, QChar(u'0')),
                           QStringLiteral("მომწოდებელი %1").arg(supplier), supplierDebtor,
                           uniform(5000, 300000) / 100.0, 0.0, midnight,
                           QStringLiteral("ზ-%1").arg(uniform(0, receiptsDone / 10))});
            }
        }
        debtsDone += debtsToday;
    }
}

// Needs at least one repetition, which runOnEngines ensures. For an even count the median is the
// upper of the two middle times: the third smallest of four. The first, possibly cold, run counts
// too.
Timing measure(int reps, const std::function<void()>& work) {
    std::vector<double> ms;
    for (int r = 0; r < reps; ++r) {
        QElapsedTimer clock;
        clock.start();
        work();
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

// Settles the connection settings first, then connects and fills or upgrades. The connection used
// here closes on return; callers open their own from the settings.
BigDatabase openBigDatabase(const char* engine, bool keep, const QString& keptName) {
    qputenv("VELMORA_TEST_ENGINE", engine);
    const bool sqlite = qstrcmp(engine, "sqlite") == 0;
    BigDatabase big;
    if (!keep) {
        big.scratch = std::make_unique<test::ScratchDatabase>();
        big.settings = big.scratch->settings();
    } else if (sqlite) {
        big.settings =
            db::ConnectionSettings::sqlite(QStringLiteral("/tmp/%1.sqlite").arg(keptName));
    } else {
        // The name goes unquoted into CREATE DATABASE, where a hyphen is a syntax error.
        // PostgreSQL also folds unquoted names to lower case while the lookup compares exactly, so
        // keptName should be in lower case.
        const QString name = QString(keptName).replace(u'-', u'_');
        test::ScratchDatabase server; // only for the server's address
        big.settings = server.settings();
        // A connection needs a database that already exists, so the check and the creation go
        // through the server's standard one.
        big.settings.database = QStringLiteral("postgres");
        db::Db admin = db::Db::open(big.settings);
        db::Query q(admin, QStringLiteral("SELECT COUNT(*) FROM pg_database WHERE datname = :N"));
        q.bindText(QStringLiteral("N"), name);
        // PostgreSQL has no IF NOT EXISTS for CREATE DATABASE, hence the count first.
        if (q.exec().integer(0) == 0)
            admin.execute(QStringLiteral("CREATE DATABASE %1").arg(name));
        big.settings.database = name;
    }
    db::Db d = db::Db::open(big.settings, sqlite ? db::OpenMode::Create : db::OpenMode::Existing);
    QElapsedTimer clock;
    clock.start();
    if (db::existingTables(d).isEmpty()) {
        db::createSchema(d);
        // A single transaction spares SQLite a commit per row. It has to end before the VACUUM
        // below, which PostgreSQL refuses inside a transaction.
        db::transact(d, [&](db::Transaction&) { generate(d); });
        // What autovacuum has long done on a real database: statistics, and the visibility
        // map that lets index-only scans skip the table.
        if (!sqlite)
            d.execute(QStringLiteral("VACUUM ANALYZE"));
        big.fresh = true;
        std::printf("%-9s generated the data in %.1f s\n", engine, clock.elapsed() / 1000.0);
    } else {
        const QStringList added = db::upgradeSchema(d);
        std::printf("%-9s kept data; upgrade added %lld index(es) in %.1f s\n", engine,
                    static_cast<long long>(added.size()), clock.elapsed() / 1000.0);
    }
    std::fflush(stdout);
    return big;
}

void row(const char* engine, const QString& what, const Timing& t, const char* target,
         const QString& note) {
    std::printf("%-9s %-52s median %8.2f ms  worst %8.2f ms  (target %s) %s\n", engine,
                qPrintable(what), t.median, t.worst, target, qPrintable(note));
    std::fflush(stdout);
}

int runOnEngines(const QStringList& args, int defaultReps,
                 const std::function<void(const char* engine, bool keep, int reps)>& run) {
    const bool keep = args.contains(QStringLiteral("--keep"));
    int reps = defaultReps;
    // Index 0 is the program's name, and a value must follow the flag. Zero, a negative number or
    // text that is no number gives one repetition.
    if (const qsizetype i = args.indexOf(QStringLiteral("--reps")); i > 0 && i + 1 < args.size())
        reps = std::max(1, args[i + 1].toInt());
    try {
        // An Error on SQLite ends the run with exit code 1, and PostgreSQL is then not tried.
        run("sqlite", keep, reps);
        if (!qEnvironmentVariableIsEmpty("VELMORA_TEST_PG"))
            run("postgres", keep, reps);
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

} // namespace velmora::bench
