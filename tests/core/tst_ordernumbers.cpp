// Order numbers under concurrency: threads with their own connections and other processes
// allocating at the same time never get the same number.
#include "db/query.h"
#include "db/transaction.h"
#include "orders.h"
#include "scratchdb.h"
#include "settings.h"

#include <QProcess>
#include <QtTest>

#include <mutex>
#include <thread>

using namespace velmora;
using test::ScratchDatabase;

namespace {

// Allocates `count` numbers on a connection of its own, one transaction each.
QList<int> allocate(const db::ConnectionSettings& settings, int count, QString* error) {
    // Declared outside the try block, so numbers committed before an error are still returned
    // along with its message.
    QList<int> numbers;
    // An exception that left a std::thread's function would end the whole program, so an Error is
    // handed back as text.
    try {
        db::Db d = db::Db::open(settings);
        for (int i = 0; i < count; ++i) {
            // The transaction lives for one pass of the loop, so other workers can get their turn
            // between two numbers.
            db::Transaction tx(d);
            numbers << orders::allocateOrderNumber(tx);
            tx.commit();
        }
    } catch (const Error& e) {
        *error = e.message();
    }
    return numbers;
}

} // namespace

// The tests allocate through real connections and compare the numbers handed out with the counter
// kept in the settings row.
class OrderNumbersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void threadsAndProcessesNeverShareANumber() {
        constexpr int threads = 4;
        constexpr int processes = 2;
        constexpr int perWorker = 60;
        ScratchDatabase scratch;
        // The returned connection is not kept; the workers open their own to the same database.
        scratch.openWithSchema();
        const QString udl = scratch.writeConnectionFile();

        // The other processes start first, so that they run while the threads do.
        std::vector<std::unique_ptr<QProcess>> children;
        for (int p = 0; p < processes; ++p) {
            auto child = std::make_unique<QProcess>();
            child->start(QStringLiteral(VELMORA_ALLOCATE_HELPER),
                         {udl, QString::number(perWorker)});
            QVERIFY(child->waitForStarted());
            children.push_back(std::move(child));
        }

        // Guards only the two result lists. The allocations run outside it, so that they really
        // compete.
        std::mutex mutex;
        QList<int> all;
        QStringList errors;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&] {
                QString error;
                const QList<int> mine = allocate(scratch.settings(), perWorker, &error);
                std::lock_guard lock(mutex);
                all += mine;
                if (!error.isEmpty())
                    errors << error;
            });
        // Joining comes before the next check, because a failing QVERIFY returns and destroying a
        // thread that is still joinable ends the program. After the join the lists can be used
        // without the lock.
        for (std::thread& w : workers)
            w.join();
        for (auto& child : children) {
            QVERIFY(child->waitForFinished(120000));
            QVERIFY2(child->exitCode() == 0, child->readAllStandardError().constData());
            // The helper prints one number per line, so the split leaves an empty last piece to
            // skip.
            for (const QByteArray& line : child->readAllStandardOutput().split('\n'))
                if (!line.isEmpty())
                    all << line.toInt();
        }
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));

        // (4 + 2) × 60 = 360. With 360 numbers, no two equal, the lowest 1 and the highest 360,
        // there can be no gap either.
        const int total = (threads + processes) * perWorker;
        QCOMPARE(all.size(), total);
        std::sort(all.begin(), all.end());
        QVERIFY(std::adjacent_find(all.begin(), all.end()) == all.end());
        QCOMPARE(all.front(), 1);
        QCOMPARE(all.back(), total);
        db::Db d = scratch.open();
        QCOMPARE(settings::read(d).inctb, total);
    }

    // A number allocated in a transaction that is rolled back is issued again.
    void rollbackGivesTheNumberBack() {
        ScratchDatabase scratch;
        db::Db d = scratch.openWithSchema();
        {
            // Leaving the block without a commit rolls back, so the counter is 0 again for the
            // next transaction.
            db::Transaction tx(d);
            QCOMPARE(orders::allocateOrderNumber(tx), 1);
        }
        db::Transaction tx(d);
        QCOMPARE(orders::allocateOrderNumber(tx), 1);
        // The second call sees the first one's change although nothing is committed yet.
        QCOMPARE(orders::allocateOrderNumber(tx), 2);
        tx.commit();
        QCOMPARE(settings::read(d).inctb, 2);
    }

    void noSettingsRowIsAnError() {
        ScratchDatabase scratch;
        db::Db d = scratch.openWithSchema();
        // The counter lives in this row. Without it allocation must throw, not begin again at 1.
        d.execute(QStringLiteral("DELETE FROM Parametres"));
        db::Transaction tx(d);
        QVERIFY_THROWS_EXCEPTION(db::DbError, orders::allocateOrderNumber(tx));
    }
};

VELMORA_DB_TEST_MAIN(OrderNumbersTest)
#include "tst_ordernumbers.moc"
