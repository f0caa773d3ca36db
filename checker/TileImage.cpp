/*
 * Draws a rounded tile, filled with the colour and outlined in a darker shade, on a transparent
 * pixmap, with the sign centred in bold white at three quarters of the size.
 */
#include "TileImage.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

QIcon DrawImage(int size, const QColor& colour, const QString& sign)
{
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(colour.darker(160));
    painter.setBrush(colour);
    // For size 20 the corner radius is 4.
    painter.drawRoundedRect(QRectF(0.5, 0.5, size - 1.0, size - 1.0), size / 5.0, size / 5.0);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(size * 3 / 4);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, sign);
    return QIcon(picture);
}
