/*
 * Picks a font for labels at fixed positions by trying 11 down to 8 pixels, each at normal,
 * semi-condensed and then condensed stretch, and returning the first in which every text fits its
 * width.
 */
#include "FormFont.h"

#include <QFontMetrics>

QFont FittingFont(const QFont& base, std::initializer_list<std::pair<QString, int>> textsAndWidths)
{
    QFont font = base;
    for (int pixels = 11; pixels >= 8; --pixels) {
        for (int stretch : {int(QFont::Unstretched), int(QFont::SemiCondensed), int(QFont::Condensed)}) {
            font.setPixelSize(pixels);
            font.setStretch(stretch);
            const QFontMetrics metrics(font);
            bool fits = true;
            for (const auto& [text, width] : textsAndWidths)
                fits = fits && metrics.horizontalAdvance(text) <= width;
            if (fits)
                return font;
        }
    }
    // When no size fits, the font from the last try comes back: 8 pixels, condensed.
    return font;
}
