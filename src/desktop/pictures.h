#pragma once

#include <QPixmap>

// The pictures of the desk, drawn rather than shipped.
namespace velmora::desktop::pictures {

// A table seen from above on the dark green ground, 99 × 96: empty when free, with a bottle
// and a glass when busy.
QPixmap table(bool busy);

// Table 1's picture before the map's first refresh: the empty table, black on white, 99 × 96.
QPixmap startPicture();

// A table picture with its number written on it in 24-point type at (25, 55), black on a
// white box.
QPixmap numberedTable(bool busy, int number);

// The delete mark: a red disc with a white cross, 30 × 30.
QPixmap deleteMark();

// The printed bill's button: a printer with a sheet coming out, 49 × 43.
QPixmap printer();

// The report tabs' export button: a small green spreadsheet, 22 × 22.
QPixmap spreadsheet();

// The date boxes' calendar button: a small sheet of a wall calendar, 16 × 16.
QPixmap calendar();

// START on the kitchen screen: a chef's hat with a moustache, 75 × 75.
QPixmap chef();
// END on the kitchen and waiter screens: a chequered finish flag, 75 × 75.
QPixmap finishFlag();

} // namespace velmora::desktop::pictures
