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

constexpr int orderLines = 1000000;
constexpr int receiptRows = 50000;
constexpr int logRows = 100000;
constexpr int debtRows = 20000;
constexpr int items = 5000;
constexpr int dishes = 300; // the first items are the menu
constexpr int waiters = 30;
constexpr int tables = 20;
constexpr int suppliers = 30;
const QDate firstDay(2025, 1, 1);
constexpr int days = 730;
const QDate lastDay = firstDay.addDays(days - 1);

const QString clientDebtor = QStringLiteral("კლიენტი");
const QString supplierDebtor = QStringLiteral("მომწოდებელი");

// Rows for one table, written fast: a prepared statement run once a row on SQLite (inside
// the caller's transaction), multi-row INSERTs of a few thousand rows on PostgreSQL.
class Bulk {
public:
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
    ~Bulk() { flush(); }

    void add(const std::vector<QVariant>& row) {
        if (insert_) {
            for (std::size_t i = 0; i < row.size(); ++i)
                insert_->bindValue(int(i), row[i]);
            if (!insert_->exec())
                throw Error(QStringLiteral("insert failed: ") + head_);
            return;
        }
        buffer_ += rows_ == 0 ? head_ : QStringLiteral(",");
        buffer_ += u'(';
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0)
                buffer_ += u',';
            buffer_ += literal(row[i]);
        }
        buffer_ += u')';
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
    static QString literal(const QVariant& v) {
        if (v.isNull())
            return QStringLiteral("NULL");
        switch (v.typeId()) {
        case QMetaType::Int:
            return QString::number(v.toInt());
        case QMetaType::Double:
            return QString::number(v.toDouble(), 'g', 17);
        default:
            return u'\'' + v.toString().replace(u'\'', QStringLiteral("''")) + u'\'';
        }
    }

    db::Db& d_;
    QString head_;
    std::optional<QSqlQuery> insert_;
    QString buffer_;
    int rows_ = 0;
};

QString at(const QDate& day, int seconds = 0) {
    return day.startOfDay().addSecs(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

struct Item {
    QString name;
    double cost = 0;
    double price = 0;
};

// The whole data set, the same on every engine (a fixed seed).
void generate(db::Db& d) {
    std::mt19937 rnd(20261215);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rnd); };
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rnd) < p; };

    // Stock items: Latin names of random letters, so that "a", "ab", "abc"... narrow the list.
    std::vector<Item> stock;
    {
        Bulk k(d, QStringLiteral("kerdzebi"),
               {QStringLiteral("Dasaxeleba"), QStringLiteral("asagebi"), QStringLiteral("gasayidi"),
                QStringLiteral("tipi"), QStringLiteral("raodenoba"), QStringLiteral("momwodebeli"),
                QStringLiteral("prioriteti")});
        for (int i = 0; i < items; ++i) {
            QString name;
            for (int c = 0; c < 6; ++c)
                name += QChar(u'a' + uniform(0, 7));
            Item it{QStringLiteral("%1 %2").arg(name).arg(i + 1), uniform(50, 2500) / 100.0, 0};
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
            const int dow = firstDay.addDays(i).dayOfWeek();
            w[i] = (dow >= 5 ? 1.3 : 0.85) * (0.9 + 0.2 * uniform(0, 100) / 100.0);
            weights += w[i];
        }
        int total = 0;
        for (int i = 0; i < days; ++i) {
            perDay[i] = int(orderLines * w[i] / weights);
            total += perDay[i];
        }
        perDay.back() += orderLines - total;
    }

    const QStringList operations{QStringLiteral("წაშლა"), QStringLiteral("შემცირება"),
                                 QStringLiteral("გაუქმება")};
    const double quantities[] = {1, 1, 1, 1, 2, 2, 3, 0.5};
    const double percents[] = {0, 10, 10, 18};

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
            const int n = std::min(left, uniform(1, 11));
            for (int l = 0; l < n; ++l) {
                const int dish = uniform(1, dishes);
                const Item& it = stock[dish - 1];
                const int status = chance(0.9) ? 100 : chance(0.5) ? -5 : uniform(0, 3);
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
        std::sort(times.begin(), times.end());
        for (int t : times) {
            const int dish = uniform(1, dishes);
            log.add({dish, quantities[uniform(0, 7)], uniform(1, tables), uniform(1, orders),
                     at(day, t), operations[uniform(0, 2)], stock[dish - 1].name});
        }
        logDone += logToday;
        // Receipts of goods, a document of about ten lines from one supplier.
        const int receivedToday = (i + 1) * receiptRows / days - receiptsDone;
        for (int r = 0; r < receivedToday; ++r) {
            const int item = uniform(1, items);
            const Item& it = stock[item - 1];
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
                debts.add({QStringLiteral("4000%1").arg(supplier, 5, 10, QChar(u'0')),
                           QStringLiteral("მომწოდებელი %1").arg(supplier), supplierDebtor,
                           uniform(5000, 300000) / 100.0, 0.0, midnight,
                           QStringLiteral("ზ-%1").arg(uniform(0, receiptsDone / 10))});
            }
        }
        debtsDone += debtsToday;
    }
}

struct Timing {
    double median = 0, worst = 0;
};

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

void row(const char* engine, const QString& what, const Timing& t, const char* target) {
    std::printf("%-9s %-52s median %8.1f ms  worst %8.1f ms  (target %s)\n", engine,
                qPrintable(what), t.median, t.worst, target);
    std::fflush(stdout);
}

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
    qputenv("VELMORA_TEST_ENGINE", engine);
    const bool sqlite = qstrcmp(engine, "sqlite") == 0;
    // A scratch database, or the kept one.
    std::unique_ptr<test::ScratchDatabase> scratch;
    db::ConnectionSettings settings;
    if (!keep) {
        scratch = std::make_unique<test::ScratchDatabase>();
        settings = scratch->settings();
    } else if (sqlite) {
        settings =
            db::ConnectionSettings::sqlite(QStringLiteral("/tmp/velmora-bench-reports.sqlite"));
    } else {
        test::ScratchDatabase server; // only for the server's address
        settings = server.settings();
        settings.database = QStringLiteral("postgres");
        db::Db admin = db::Db::open(settings);
        db::Query q(admin, QStringLiteral("SELECT COUNT(*) FROM pg_database "
                                          "WHERE datname = 'velmora_bench_reports'"));
        if (q.exec().integer(0) == 0)
            admin.execute(QStringLiteral("CREATE DATABASE velmora_bench_reports"));
        settings.database = QStringLiteral("velmora_bench_reports");
    }
    db::Db d = db::Db::open(settings, sqlite ? db::OpenMode::Create : db::OpenMode::Existing);
    if (db::existingTables(d).isEmpty()) {
        QElapsedTimer clock;
        clock.start();
        db::createSchema(d);
        db::transact(d, [&](db::Transaction&) { generate(d); });
        // What autovacuum has long done on a real database: statistics, and the visibility
        // map that lets index-only scans skip the table.
        if (!sqlite)
            d.execute(QStringLiteral("VACUUM ANALYZE"));
        std::printf("%-9s generated the data in %.1f s\n", engine, clock.elapsed() / 1000.0);
    } else {
        QElapsedTimer clock;
        clock.start();
        const QStringList added = db::upgradeSchema(d);
        std::printf("%-9s kept data; upgrade added %lld index(es) in %.1f s\n", engine,
                    static_cast<long long>(added.size()), clock.elapsed() / 1000.0);
    }
    std::fflush(stdout);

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
    const QStringList args = app.arguments();
    const bool keep = args.contains(QStringLiteral("--keep"));
    int reps = 5;
    if (const qsizetype i = args.indexOf(QStringLiteral("--reps")); i > 0 && i + 1 < args.size())
        reps = std::max(1, args[i + 1].toInt());
    try {
        run("sqlite", keep, reps);
        if (!qEnvironmentVariableIsEmpty("VELMORA_TEST_PG"))
            run("postgres", keep, reps);
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
