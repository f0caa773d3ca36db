// The font of the converter's windows: their controls stand at fixed
// positions, so the font is chosen small enough for the labels to fit.
#pragma once

#include <QFont>
#include <QString>

#include <initializer_list>
#include <utility>

// The largest of the usual small sizes (11 pixels down to 8, condensed where
// that helps) in which every text fits its width in pixels.
QFont FittingFont(const QFont& base, std::initializer_list<std::pair<QString, int>> textsAndWidths);
