/*
 * Reads and writes the window layout as integers in an INI file through QSettings. A single key
 * table, with member pointers into TLayout, makes reading and writing walk the same keys in the
 * same order. Each value read is parsed by LayoutInteger, which falls back to that member's
 * default.
 */
#include "LayoutFile.h"

#include "SysUtils.h"
#include "UserFolders.h"

#include <QSettings>

#include <array>
#include <climits>

namespace {

struct TLayoutKey {
    const char* Key;
    int TLayout::*Value;
};

// The keys in the order they are read and written.
constexpr std::array<TLayoutKey, 6> LayoutKeys = {{
    {"POSITION/TOP", &TLayout::Top},
    {"POSITION/LEFT", &TLayout::Left},
    {"SIZE/HEIGHT", &TLayout::Height},
    {"SIZE/WIDTH", &TLayout::Width},
    {"SPLIT/VERTICAL", &TLayout::Vertical},
    {"SPLIT/HORIZONTAL", &TLayout::Horizontal},
}};

} // namespace

std::string LayoutFilePath()
{
    return UserFilePath(TUserFolder::Config, "korvendo", "korvendo.ini");
}

TLayout ReadLayoutFile(const std::string& path)
{
    const QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
    TLayout layout;
    for (const TLayoutKey& key : LayoutKeys)
        layout.*key.Value = LayoutInteger(settings.value(key.Key).toString(), layout.*key.Value);
    return layout;
}

void WriteLayoutFile(const std::string& path, const TLayout& layout)
{
    QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
    for (const TLayoutKey& key : LayoutKeys)
        settings.setValue(key.Key, layout.*key.Value);
    settings.sync();
    // Only the status after sync reveals a failed write.
    if (settings.status() != QSettings::NoError)
        throw EInOutError("Unable to write to " + path, ioAccessDenied);
}

int LayoutInteger(const QString& text, int defaultValue)
{
    QString digits = text.trimmed();
    bool negative = false;
    if (digits.startsWith(u'-') || digits.startsWith(u'+')) {
        negative = digits.startsWith(u'-');
        digits.remove(0, 1);
    }
    int base = 10;
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        digits.remove(0, 2);
    } else if (digits.startsWith(u'$')) {
        base = 16;
        digits.remove(0, 1);
    }
    // A leading letter or digit is required, so a second sign is refused: "-+5" would otherwise
    // parse as 5 and become -5.
    bool ok = !digits.isEmpty() && digits[0].isLetterOrNumber();
    const qlonglong number = ok ? digits.toLongLong(&ok, base) : 0;
    const qlonglong signedNumber = negative ? -number : number;
    // For "0x10" base 16 gives 16; for "-2147483649" the negated value is below INT_MIN, so the
    // default is returned.
    if (!ok || signedNumber < INT_MIN || signedNumber > INT_MAX)
        return defaultValue;
    return static_cast<int>(signedNumber);
}
