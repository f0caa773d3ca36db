#include "DisplayText.h"

#include <QFile>
#include <QStringDecoder>

#include <iconv.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

namespace {

// One conversion descriptor for the program's life; iconv keeps no state
// between calls for a single-byte source.
iconv_t Windows1250()
{
    static const iconv_t descriptor = [] {
        const iconv_t opened = iconv_open("UTF-16LE", "WINDOWS-1250");
        if (opened == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error("The character set Windows-1250 is not available.");
        return opened;
    }();
    return descriptor;
}

QString FromWindows1250(std::string_view bytes)
{
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    const iconv_t descriptor = Windows1250();
    char16_t unit = 0;
    for (const char byte : bytes) {
        if (static_cast<unsigned char>(byte) < 0x80) {
            text += QChar(static_cast<char16_t>(byte));
            continue;
        }
        char in = byte;
        char* inPointer = &in;
        size_t inLeft = 1;
        char* outPointer = reinterpret_cast<char*>(&unit);
        size_t outLeft = sizeof unit;
        // The five bytes the code page leaves unassigned show as the replacement character.
        if (iconv(descriptor, &inPointer, &inLeft, &outPointer, &outLeft) == static_cast<size_t>(-1))
            text += QChar::ReplacementCharacter;
        else
            text += QChar(unit);
    }
    return text;
}

} // namespace

QString DisplayText(std::string_view bytes)
{
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!utf8.hasError())
        return text;
    return FromWindows1250(bytes);
}

QString DisplayLines(std::string_view bytes)
{
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    size_t start = 0;
    while (start <= bytes.size()) {
        const size_t end = bytes.find_first_of("\r\n", start);
        text += DisplayText(bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            break;
        text += QLatin1Char('\n');
        start = end + 1;
        if (bytes[end] == '\r' && start < bytes.size() && bytes[start] == '\n')
            ++start;
    }
    return text;
}

std::string LocalBytes(const QString& text)
{
    return QFile::encodeName(text).toStdString();
}

std::string EditedBytes(std::string_view original, const QString& edited)
{
    if (edited == DisplayText(original))
        return std::string(original);
    return edited.toStdString();
}
