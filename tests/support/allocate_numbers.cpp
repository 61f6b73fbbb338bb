// Test helper: allocates COUNT order numbers, one transaction each, from the database of
// TARGET (a connection file or SQLite path) and prints them, one per line.
#include "db/connectionfile.h"
#include "db/transaction.h"
#include "orders.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    QTextStream out(stdout);
    try {
        velmora::db::Db db = velmora::db::Db::open(velmora::db::settingsForTarget(args[1]));
        const int count = args[2].toInt();
        for (int i = 0; i < count; ++i) {
            velmora::db::Transaction tx(db);
            const int n = velmora::orders::allocateOrderNumber(tx);
            tx.commit();
            out << n << '\n';
        }
    } catch (const velmora::Error& e) {
        QTextStream(stderr) << e.message() << '\n';
        return 1;
    }
    return 0;
}
