#pragma once

#include "db/database.h"
#include "db/transaction.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The dishes and stock items of kerdzebi (the menu and the warehouse are one list).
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

// The dish with this key, if there is one.
std::optional<Dish> find(db::Db& db, int id);

// The dish browser: dishes whose name matches `name` and whose type matches `type`, both
// LIKE patterns ("%" for any), in key order.
std::vector<Dish> filter(db::Db& db, const QString& name, const QString& type);

// The distinct dish types, in order.
QStringList types(db::Db& db);

// Adds `delta` to a dish's stock (which may go below zero); false when there is no such dish.
bool adjust(db::Transaction& tx, int id, double delta);

} // namespace velmora::stock
