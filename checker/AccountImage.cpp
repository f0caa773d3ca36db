/*
 * Paints a 32-pixel envelope on a transparent ground: an ink-outlined rectangle filled with paper
 * colour, then the flap as a V joining its top corners.
 */
#include "AccountImage.h"

#include <QPainter>
#include <QPen>
#include <QPolygonF>

QPixmap DrawAccountImage(const QColor& ink, const QColor& paper)
{
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ink, 1.5));
    painter.setBrush(paper);
    painter.drawRect(QRectF(2.5, 7.5, 27, 18));
    painter.drawPolyline(QPolygonF({QPointF(2.5, 7.5), QPointF(16, 18), QPointF(29.5, 7.5)}));
    return picture;
}
