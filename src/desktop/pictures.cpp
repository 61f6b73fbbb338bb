#include "pictures.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace velmora::desktop::pictures {

QPixmap table(bool busy) {
    QPixmap p(99, 96);
    p.fill(QColor(9, 108, 55));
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
        g.setBrush(QColor(180, 30, 50));
        g.drawEllipse(QRectF(61, 55, 8, 8));
    }
    return p;
}

QPixmap numberedTable(bool busy, int number) {
    QPixmap p = table(busy);
    QPainter g(&p);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(24);
    g.setFont(font);
    const QString text = QString::number(number);
    const QFontMetrics metrics(font);
    const QRect box(25, 55, metrics.horizontalAdvance(text), metrics.height());
    g.fillRect(box, Qt::white);
    g.setPen(Qt::black);
    g.drawText(box, Qt::AlignLeft | Qt::AlignTop, text);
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
    g.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    g.drawLine(QPointF(10, 10), QPointF(20, 20));
    g.drawLine(QPointF(20, 10), QPointF(10, 20));
    return p;
}

} // namespace velmora::desktop::pictures
