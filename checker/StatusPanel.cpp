/*
 * Paints the label's text elided at the right to the contents width, and shows the full text as
 * its tool tip only when elided.
 */
#include "StatusPanel.h"

#include <QPainter>

void TStatusPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    setToolTip(shown == text() ? QString() : text());
    painter.drawText(area, static_cast<int>(alignment()), shown);
}
