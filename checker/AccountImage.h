// The picture of an account, an envelope, as the account dialog and the main
// window's list of accounts show it, each in colours of its own.
#pragma once

#include <QColor>
#include <QPixmap>

// 32 by 32 pixels on a transparent ground: the outline and the flap in the
// ink colour, the envelope filled with the paper colour.
QPixmap DrawAccountImage(const QColor& ink, const QColor& paper);
