#pragma once

#include "db/database.h"

#include <QString>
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

} // namespace velmora::stock
