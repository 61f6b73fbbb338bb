/*
 * Paints small pixmaps with QPainter at fixed pixel coordinates and returns each by value. The
 * table pictures share one drawing routine, which takes the ground colour and the state; the
 * numbered ones also pass through the application's pixmap cache. The remaining pictures are
 * painted afresh at each call on a transparent ground. Later shapes cover earlier ones, so the
 * order of the drawing calls is part of each picture.
 */
#include "pictures.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

namespace velmora::desktop::pictures {

namespace {

// The chairs keep a margin of 4 pixels on every side: the right one ends at 83 + 12 = 95 of 99,
// the lower one at 80 + 12 = 92 of 96. A change of the pixmap's size has to move them too.
QPixmap drawTable(const QColor& ground, bool busy) {
    QPixmap p(99, 96);
    p.fill(ground);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(Qt::black);
    // Four chairs and the table top.
    g.drawRoundedRect(QRectF(40, 4, 19, 12), 3, 3);
    g.drawRoundedRect(QRectF(40, 80, 19, 12), 3, 3);
    g.drawRoundedRect(QRectF(4, 38, 12, 19), 3, 3);
    g.drawRoundedRect(QRectF(83, 38, 12, 19), 3, 3);
    g.drawEllipse(QRectF(18, 18, 63, 60));
    if (busy) {
        // A bottle lying on the table and a glass beside it.
        g.setBrush(QColor(120, 200, 120));
        g.drawRoundedRect(QRectF(28, 30, 30, 11), 5, 5);
        g.drawRect(QRectF(57, 33, 10, 5));
        g.setBrush(QColor(230, 230, 240));
        g.drawEllipse(QRectF(58, 52, 14, 14));
        // The dark disc shares the centre (65, 59) with the light one under it and is 6 pixels
        // smaller across, which leaves a rim of 3 pixels.
        g.setBrush(QColor(180, 30, 50));
        g.drawEllipse(QRectF(61, 55, 8, 8));
    }
    return p;
}

} // namespace

QPixmap table(bool busy) {
    return drawTable(QColor(9, 108, 55), busy);
}

QPixmap startPicture() {
    return drawTable(Qt::white, false);
}

QPixmap numberedTable(bool busy, int number) {
    // Drawn once per table and state (while the application's pixmap cache keeps it); the map's
    // refreshes share the drawn pixmap.
    const QString key = QStringLiteral("velmora-table-%1-%2").arg(number).arg(busy ? 1 : 0);
    QPixmap p;
    // The cache may drop an entry at any time, so a miss is normal and leads to a new drawing.
    // State and number are both in the key: table 7 when busy is velmora-table-7-1, when free
    // velmora-table-7-0.
    if (QPixmapCache::find(key, &p))
        return p;
    p = table(busy);
    QPainter g(&p);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(24);
    g.setFont(font);
    const QString text = QString::number(number);
    const QFontMetrics metrics(font);
    // The box is measured from the text, so its corner stays at (25, 55) and a longer number
    // widens it to the right.
    const QRect box(25, 55, metrics.horizontalAdvance(text), metrics.height());
    g.fillRect(box, Qt::white);
    g.setPen(Qt::black);
    g.drawText(box, Qt::AlignLeft | Qt::AlignTop, text);
    // The painter lets go of the pixmap before it is put into the cache and returned.
    g.end();
    QPixmapCache::insert(key, p);
    return p;
}

QPixmap deleteMark() {
    QPixmap p(30, 30);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(210, 30, 30));
    g.drawEllipse(QRectF(1, 1, 28, 28));
    // The round caps add half the pen's width, 2 pixels, beyond each end point. The cross is
    // centred on (15, 15), as the disc is.
    g.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    g.drawLine(QPointF(10, 10), QPointF(20, 20));
    g.drawLine(QPointF(20, 10), QPointF(10, 20));
    return p;
}

QPixmap spreadsheet() {
    QPixmap p(22, 22);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(20, 110, 60), 1.2));
    g.setBrush(Qt::white);
    // Coordinates ending in .5 put a thin line on the middle of a pixel; on whole numbers
    // antialiasing would smear it over two.
    g.drawRect(QRectF(2.5, 2.5, 17, 17));
    g.setBrush(QColor(30, 140, 75));
    g.drawRect(QRectF(2.5, 2.5, 17, 5));
    for (double x : {8.5, 14.0})
        g.drawLine(QPointF(x, 7.5), QPointF(x, 19.5));
    for (double y : {11.5, 15.5})
        g.drawLine(QPointF(2.5, y), QPointF(19.5, y));
    return p;
}

QPixmap calendar() {
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(60, 60, 60), 1));
    g.setBrush(Qt::white);
    g.drawRect(QRectF(1.5, 2.5, 13, 12));
    g.setBrush(QColor(30, 140, 75));
    g.drawRect(QRectF(1.5, 2.5, 13, 3.5));
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(60, 60, 60));
    // The marks start at x = 3, 6, 9, 12 and y = 7.5, 9.8, 12.1. The last one ends at (13.6,
    // 13.5), inside the sheet, whose edges are at 14.5.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col)
            g.drawRect(QRectF(3 + col * 3, 7.5 + row * 2.3, 1.6, 1.4));
    return p;
}

QPixmap printer() {
    QPixmap p(49, 43);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(50, 50, 50), 1.5));
    // The paper going in, the body, the sheet coming out with its lines.
    g.setBrush(Qt::white);
    g.drawRect(QRectF(14, 3, 21, 12));
    g.setBrush(QColor(90, 95, 105));
    g.drawRoundedRect(QRectF(4, 13, 41, 18), 3, 3);
    g.setBrush(QColor(60, 200, 90));
    g.setPen(Qt::NoPen);
    g.drawEllipse(QRectF(37, 17, 4, 4));
    g.setPen(QPen(QColor(50, 50, 50), 1.5));
    g.setBrush(Qt::white);
    // Painted after the body, so the sheet (y from 25 to 41) covers the body's lower part, which
    // reaches down to 31.
    g.drawRect(QRectF(12, 25, 25, 16));
    g.setPen(QPen(QColor(120, 120, 120), 1));
    for (int y : {30, 34, 38})
        g.drawLine(QPointF(15, y), QPointF(34, y));
    return p;
}

QPixmap chef() {
    QPixmap p(75, 75);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(60, 60, 60), 2));
    g.setBrush(Qt::white);
    // The puffed top of the hat and its band.
    g.drawEllipse(QRectF(10, 6, 24, 24));
    g.drawEllipse(QRectF(25, 2, 26, 26));
    g.drawEllipse(QRectF(41, 6, 24, 24));
    // Drawn over the three circles, the band hides their lower outlines; the face, which starts at
    // y = 36, then covers part of the band's lower edge.
    g.drawRect(QRectF(18, 20, 39, 18));
    // The face and the moustache.
    g.setBrush(QColor(246, 206, 168));
    g.drawEllipse(QRectF(20, 36, 35, 34));
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(70, 40, 20));
    // Four curves make one closed shape: from the middle to the left tip at x = 16, back below to
    // the middle, then mirrored to the right tip at x = 59. Both tips are 21.5 from the middle at
    // 37.5.
    QPainterPath moustache;
    moustache.moveTo(37.5, 56);
    moustache.cubicTo(30, 50, 20, 54, 16, 60);
    moustache.cubicTo(24, 58, 30, 60, 37.5, 59);
    moustache.cubicTo(45, 60, 51, 58, 59, 60);
    moustache.cubicTo(55, 54, 45, 50, 37.5, 56);
    g.drawPath(moustache);
    g.setBrush(Qt::black);
    g.drawEllipse(QRectF(29, 45, 4, 4));
    g.drawEllipse(QRectF(42, 45, 4, 4));
    return p;
}

QPixmap finishFlag() {
    QPixmap p(75, 75);
    p.fill(Qt::transparent);
    QPainter g(&p);
    // The pole and a chequered cloth of 6 × 4 squares.
    g.fillRect(QRectF(8, 6, 4, 66), QColor(90, 60, 30));
    const double size = 9;
    // An even sum of row and column gives black, so the top left square is black and neighbours
    // differ. The cloth is 54 × 36 and runs from (12, 8) to (66, 44), starting where the pole
    // ends.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 6; ++column)
            g.fillRect(QRectF(12 + column * size, 8 + row * size, size, size),
                       (row + column) % 2 ? Qt::white : Qt::black);
    g.setPen(QPen(Qt::black, 1));
    g.setBrush(Qt::NoBrush);
    g.drawRect(QRectF(12, 8, 6 * size, 4 * size));
    return p;
}

} // namespace velmora::desktop::pictures
