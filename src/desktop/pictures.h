#pragma once

#include <QPixmap>

// The pictures of the desk, drawn rather than shipped.
namespace velmora::desktop::pictures {

// A table seen from above on the dark green ground, 99 × 96: empty when free, with a bottle
// and a glass when busy.
QPixmap table(bool busy);

// A table picture with its number written on it in 24-point type at (25, 55), black on a
// white box.
QPixmap numberedTable(bool busy, int number);

// The delete mark: a red disc with a white cross, 30 × 30.
QPixmap deleteMark();

} // namespace velmora::desktop::pictures
