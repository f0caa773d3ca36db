// The characters that the checker's text rules drop or turn into blanks,
// for the tables of cells, view lines and proposed names.
#pragma once

#include <QString>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

// The text in UTF-8.
inline std::string Utf8(std::u32string_view text)
{
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

// Every bidi control and format character that shows as nothing, in UTF-8.
inline std::string EveryHiddenFormatCharacter()
{
    std::u32string codes = U"\u00ad\u061c\u180e\ufeff\U000e0001";
    for (const auto& [first, last] : std::initializer_list<std::pair<char32_t, char32_t>>{{0x200B, 0x200F},
             {0x202A, 0x202E}, {0x2060, 0x2064}, {0x2066, 0x206F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
             {0xE0020, 0xE007F}})
        for (char32_t code = first; code <= last; ++code)
            codes += code;
    return Utf8(codes);
}

// The characters just outside those ranges, which are shown.
inline constexpr std::u32string_view NeighboursOfTheFormatCharacters
    = U"\u00ac\u00ae\u061b\u061d\u180d\u180f\u2010\u2065\u2070\ufefe\U0001bc9f\U0001d172\U0001d17b\U000e0002\U000e0080";

// Noncharacters: the first and last of U+FDD0-U+FDEF, and the last two of
// the first and last planes.
inline constexpr std::u32string_view SomeNoncharacters = U"\ufdd0\ufdef\ufffe\uffff\U0001fffe\U0010ffff";
