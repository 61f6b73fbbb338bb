/*
 * Fills a database that already has its tables with sample rows, writing them all inside one
 * transaction that is committed at the very end. The department names are shared constants: the
 * dishes store them as their type and the cooks as their department, so the two tables match by
 * equal text. The table count is shared in the same way between the settings row and the rows of
 * busytable. The settings row is updated, not inserted, so the schema has to be created first.
 */
#include "demo.h"

#include "db/query.h"
#include "db/sharedfiles.h"
#include "db/transaction.h"

#include <QDir>

namespace velmora::tools {

namespace {

const QString hot = QStringLiteral("ცხელი კერძები");
const QString baked = QStringLiteral("ცომეული");
const QString salads = QStringLiteral("სალათები");
const QString drinks = QStringLiteral("სასმელები");
const QString desserts = QStringLiteral("დესერტები");
const QString noSupplier = QStringLiteral("მომწოდებლის გარეშე");
const QString drinksSupplier = QStringLiteral("შპს სასმელების სახლი");

// `type` is a reference to one of the constants above, not a copy. Its address therefore tells
// which department a dish has, and the supplier is chosen by that address. A Dish built from a
// temporary string would keep a dangling reference.
struct Dish {
    const char* name;
    const QString& type;
    double cost;
    double price;
    double stock;
};

// Used for the Tables setting and for the loop that adds the busytable rows, so the two agree.
constexpr int demoTables = 12;

} // namespace

void fillDemo(db::Db& db, const QString& fiscalDir) {
    // The desks of the cashiers write the command file there too.
    db::shared::makeFolder(fiscalDir);
    const QDir fiscal(fiscalDir);

    // Each row gives name, type, cost, price and stock in that order: the first dish costs 0.5,
    // sells at 1.0 and starts with 500.
    const Dish dishes[] = {
        {"ხინკალი", hot, 0.5, 1.0, 500},
        {"მწვადი", hot, 8, 15, 40},
        {"ოჯახური", hot, 7, 14, 30},
        {"ჩაქაფული", hot, 9, 18, 25},
        {"ჩაშუშული", hot, 8, 16, 25},
        {"ოსტრი", hot, 6, 12, 30},
        {"აჭარული ხაჭაპური", baked, 6, 13, 30},
        {"იმერული ხაჭაპური", baked, 5, 11, 30},
        {"მეგრული ხაჭაპური", baked, 6, 13, 30},
        {"ლობიანი", baked, 3, 7, 30},
        {"კუბდარი", baked, 5, 12, 20},
        {"შოთი", baked, 0.5, 1.2, 100},
        {"ქართული სალათი", salads, 3, 8, 40},
        {"ბადრიჯანი ნიგვზით", salads, 4, 10, 30},
        {"ფხალი", salads, 3, 9, 30},
        {"ცეზარი", salads, 5, 12, 25},
        {"ბერძნული სალათი", salads, 5, 12, 25},
        {"ჯონჯოლი", salads, 2, 6, 20},
        {"ლიმონათი", drinks, 1.2, 3, 120},
        {"მინერალური წყალი", drinks, 1, 2.5, 150},
        {"ყავა", drinks, 0.8, 4, 200},
        {"ჩაი", drinks, 0.3, 3, 200},
        {"საფერავი, ბოთლი", drinks, 12, 35, 24},
        {"ლუდი", drinks, 2, 5, 96},
        {"ჩურჩხელა", desserts, 2, 5, 50},
        {"ფელამუში", desserts, 2, 6, 20},
        {"ფახლავა", desserts, 3, 7, 30},
        {"ნაყინი", desserts, 1.5, 4, 40},
        {"ნამცხვარი", desserts, 3, 8, 20},
        {"გოზინაყი", desserts, 2, 5, 30},
    };

    // Covers the database rows only; the folder made above stays even when a later statement
    // throws.
    db::Transaction tx(db);
    // Has no WHERE, since the settings are a single row; on an empty Parametres it would change
    // nothing and raise no error. With inctb at 0 the first order gets number 1.
    db::Query(db, QStringLiteral("UPDATE Parametres SET Tables = :T, inctb = 0, momsaxureoba = 10, "
                                 "dawesebuleba = :D, COMMAND = :C, ANSWER = :A"))
        .bind(QStringLiteral("T"), demoTables)
        .bindText(QStringLiteral("D"), QStringLiteral("Velmora"))
        .bindText(QStringLiteral("C"), fiscal.filePath(QStringLiteral("command.txt")))
        .bindText(QStringLiteral("A"), fiscal.filePath(QStringLiteral("answer.txt")))
        .exec();

    // One statement serves all the waiters: each exec runs with the values bound just before it.
    db::Query waiter(
        db, QStringLiteral("INSERT INTO OFICIANTI (Oficianti, mdgomareoba) VALUES (:N, :S)"));
    const QString active = QStringLiteral("აქტიური");
    for (const char* name : {"ნიკა", "მარიამი", "ლევანი"})
        waiter.bindText(QStringLiteral("N"), QString::fromUtf8(name))
            .bindText(QStringLiteral("S"), active)
            .exec();
    waiter.bindText(QStringLiteral("N"), QStringLiteral("თამარი"))
        .bindText(QStringLiteral("S"), QStringLiteral("პასიური"))
        .exec();

    db::Query dish(
        db, QStringLiteral("INSERT INTO kerdzebi (Dasaxeleba, asagebi, gasayidi, tipi, Field1, "
                           "raodenoba, momwodebeli, prioriteti) "
                           "VALUES (:N, :C, :P, :T, '', :Q, :M, 0)"));
    // The supplier follows from the address of the type: the lemonade refers to `drinks` and gets
    // drinksSupplier, while a salad gets noSupplier.
    for (const Dish& d : dishes)
        dish.bindText(QStringLiteral("N"), QString::fromUtf8(d.name))
            .bind(QStringLiteral("C"), d.cost)
            .bind(QStringLiteral("P"), d.price)
            .bindText(QStringLiteral("T"), d.type)
            .bind(QStringLiteral("Q"), d.stock)
            .bindText(QStringLiteral("M"), &d.type == &drinks ? drinksSupplier : noSupplier)
            .exec();

    // One cook with two departments, one with one; drinks and desserts need no cook.
    db::Query cook(db,
                   QStringLiteral("INSERT INTO uplebebi (ganyofileba, povari) VALUES (:G, :P)"));
    // Pointers to the same constants the dishes use, so a cook's department is spelled exactly
    // like the dishes' type.
    const std::pair<const QString*, const char*> cooks[] = {
        {&hot, "გიორგი"}, {&baked, "გიორგი"}, {&salads, "ნინო"}};
    for (const auto& [department, name] : cooks)
        cook.bindText(QStringLiteral("G"), *department)
            .bindText(QStringLiteral("P"), QString::fromUtf8(name))
            .exec();

    db::Query table(db, QStringLiteral("INSERT INTO busytable (Busy, OFICIANT, TableNum, USERNUM, "
                                       "GadaxdiliTanxa) VALUES (0, '', :T, 0, 0)"));
    // Table numbers start at 1, so this adds 1 to 12, each with Busy 0, which means free.
    for (int n = 1; n <= demoTables; ++n)
        table.bind(QStringLiteral("T"), n).exec();
    tx.commit();
}

} // namespace velmora::tools
