#pragma once

#include "db/database.h"
#include "db/transaction.h"
#include "reports.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The dishes and stock items of kerdzebi (the menu and the warehouse are one list).
namespace velmora::db {
class Query;
}

namespace velmora::stock {

struct Dish {
    int id = 0;
    QString dasaxeleba;   // name
    double asagebi = 0;   // unit cost price
    double gasayidi = 0;  // unit selling price
    QString tipi;         // type, also the kitchen department
    QString field1;       // spare text, carried as it is
    double raodenoba = 0; // quantity in stock
    QString momwodebeli;  // supplier
    int prioriteti = 0;
};

// Every dish, ordered by type (and by key within a type).
std::vector<Dish> allByType(db::Db& db);

// The dish with this key read inside a transaction, locked against other writers until the
// transaction ends (as orders::lockTable() locks a table); none when there is no such dish.
std::optional<Dish> lock(db::Transaction& tx, int id);

// The SELECT of dishes ("SELECT <columns> FROM kerdzebi"), for other subjects' queries.
QString selectDishes();
// The dish of the current row, its columns in the order of selectDishes().
Dish readDish(const db::Query& q);

// The dish with this key, if there is one.
std::optional<Dish> find(db::Db& db, int id);

// The dish browser: dishes whose name matches `name` and whose type matches `type`, both
// LIKE patterns ("%" for any), in key order; `page` reads only those after a key, at most a
// number of them.
std::vector<Dish> filter(db::Db& db, const QString& name, const QString& type,
                         reports::Page page = {});

// The distinct dish types, in order.
QStringList types(db::Db& db);

// The supplier of an item created on the settings page.
inline const QString withoutSupplier = QStringLiteral("მომწოდებლის გარეშე");
// Refusals of the catalogue, told to the user as they are.
inline const QString checkAllFields = QStringLiteral("შეამოწმეთ ყველა ველი!!!");
inline const QString nameTaken =
    QStringLiteral("ასეთი დასახელება ბაზაში უკვე არსებობს იდენტიფიცირების მიზნით გთხოვთ "
                   "შეცვალოთ დასახელება ");

// A change of the catalogue refused for what was typed; nothing was written.
class Refused : public Error {
public:
    using Error::Error;
};

// Whether another item (any but `exceptId`) has this name. Names are unique the way the
// database compares text in the dish filter: ignoring case, exactly otherwise.
bool nameInUse(db::Db& db, const QString& name, int exceptId = 0);

// Adds an item to the catalogue: its name, type (a new type may be given), the selling price
// as typed (system decimal separator) and the supplier "მომწოდებლის გარეშე"; stock and cost
// price stay empty. Refused: a blank name, type or price (checkAllFields), a name in use
// (nameTaken), a text too long for its column, a price that is no number. Returns the key.
int addDish(db::Db& db, const QString& name, const QString& type, const QString& price);

// Stores an edited item's name, type, selling price and priority; stock, cost price and
// supplier stay. Refused like addDish(): a blank name, a name another item has, a text too
// long.
void updateDish(db::Db& db, const Dish& dish);

// Adds `delta` to a dish's stock (which may go below zero), exactly, with the dish's row
// locked; false when there is no such dish.
bool adjust(db::Transaction& tx, int id, double delta);

} // namespace velmora::stock
