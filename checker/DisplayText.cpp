#include "DisplayText.h"

#include "SysUtils.h"

#include <QFile>
#include <QStringDecoder>

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// The characters of the bytes 0x80 to 0xFF in Windows-1250, taken from iconv
// once; the five bytes the code page leaves unassigned show as the
// replacement character.
const std::array<char16_t, 128>& Windows1250High()
{
    static const std::array<char16_t, 128> table = [] {
        const iconv_t descriptor = iconv_open("UTF-16LE", "WINDOWS-1250");
        if (descriptor == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error("Znaková sada Windows-1250 není k dispozici.");
        std::array<char16_t, 128> characters{};
        for (size_t k = 0; k < characters.size(); ++k) {
            char in = static_cast<char>(0x80 + k);
            char* inPointer = &in;
            size_t inLeft = 1;
            char16_t unit = 0;
            char* outPointer = reinterpret_cast<char*>(&unit);
            size_t outLeft = sizeof unit;
            const bool converted = iconv(descriptor, &inPointer, &inLeft, &outPointer, &outLeft) != static_cast<size_t>(-1);
            characters[k] = converted ? unit : char16_t(QChar::ReplacementCharacter);
        }
        iconv_close(descriptor);
        return characters;
    }();
    return table;
}

QString FromWindows1250(std::string_view bytes)
{
    const std::array<char16_t, 128>& high = Windows1250High();
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        *out++ = QChar(code < 0x80 ? char16_t(code) : high[code - 0x80]);
    }
    return text;
}

// A charset as an encoded word declares it, without the language that may
// follow its name ("UTF-8*en").
std::string_view CharsetName(std::string_view charset)
{
    return charset.substr(0, charset.find('*'));
}

bool SameCharset(std::string_view first, std::string_view second)
{
    return SameTextIgnoringCase(CharsetName(first), CharsetName(second));
}

// The iconv conversions from the charsets of one header value to UTF-16,
// each opened once; closed with it.
class TCharsetConverters {
public:
    TCharsetConverters() = default;
    ~TCharsetConverters()
    {
        for (const auto& [name, descriptor] : FOpened) {
            if (descriptor != Unavailable)
                iconv_close(descriptor);
        }
    }
    TCharsetConverters(const TCharsetConverters&) = delete;
    TCharsetConverters& operator=(const TCharsetConverters&) = delete;

    // The bytes of the charset as text; nullopt when iconv does not know it.
    // A sequence the charset does not hold shows as the replacement character.
    std::optional<QString> Convert(std::string_view charset, std::string_view bytes)
    {
        const iconv_t descriptor = For(charset);
        if (descriptor == Unavailable)
            return std::nullopt;
        // From the first state, as each encoded word begins there.
        iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
        QString text;
        char16_t units[256];
        char* in = const_cast<char*>(bytes.data());
        size_t inLeft = bytes.size();
        while (true) {
            char* out = reinterpret_cast<char*>(units);
            size_t outLeft = sizeof units;
            const bool ending = inLeft == 0;
            const size_t result = ending ? iconv(descriptor, nullptr, nullptr, &out, &outLeft)
                                         : iconv(descriptor, &in, &inLeft, &out, &outLeft);
            text.append(reinterpret_cast<const QChar*>(units), static_cast<qsizetype>((sizeof units - outLeft) / 2));
            if (result != static_cast<size_t>(-1)) {
                if (ending)
                    return text;
                continue;
            }
            if (errno == E2BIG)
                continue;
            // A sequence the charset does not hold, or one cut off at the end.
            text += QChar::ReplacementCharacter;
            if (errno != EILSEQ || inLeft == 0)
                return text;
            ++in;
            --inLeft;
        }
    }

private:
    static inline const iconv_t Unavailable = reinterpret_cast<iconv_t>(-1);

    iconv_t For(std::string_view charset)
    {
        const std::string name(CharsetName(charset));
        for (const auto& [opened, descriptor] : FOpened) {
            if (opened == name)
                return descriptor;
        }
        FOpened.emplace_back(name, iconv_open("UTF-16LE", name.c_str()));
        return FOpened.back().second;
    }

    std::vector<std::pair<std::string, iconv_t>> FOpened;
};

// The characters that end or break a line: the C0 and C1 controls, the line
// and paragraph separators, and the noncharacters, two of which rich text
// reads as the start and end of a frame.
bool BreaksLine(char32_t code)
{
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029
        || QChar::isNonCharacter(code);
}

// Appends the text to line with its hidden format characters dropped and
// every character that breaks a line (but a tab, where tabs are kept) shown
// as a blank; at most limit characters, never half a surrogate pair.
// Appending, each line of DisplayLines goes straight into the whole text.
void AppendOneLine(QString& line, QStringView text, bool keepTabs, qsizetype limit)
{
    const qsizetype start = line.size();
    for (qsizetype at = 0; at < text.size();) {
        char32_t code = text[at].unicode();
        qsizetype length = 1;
        if (text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text[at], text[at + 1]);
            length = 2;
        }
        if (!IsHiddenFormatCharacter(code)) {
            const bool blank = BreaksLine(code) && !(keepTabs && code == u'\t');
            if (line.size() - start + (blank ? 1 : length) > limit)
                break;
            if (blank)
                line += QChar(u' ');
            else if (length == 1)
                line += text[at];
            else
                line.append(text.data() + at, length);
        }
        at += length;
    }
}

// Whether bytes that are not all valid UTF-8 are still UTF-8 with a few bad
// bytes (a character cut off, a stray byte of another charset) rather than
// text of a single-byte charset: decoded, they must hold at least two valid
// characters beyond ASCII for every bad byte. Text of Windows-1250 decoded
// as UTF-8 holds almost none: its letters beyond ASCII seldom stand where
// UTF-8 wants them (a capital with an accent followed by š, ť, ž and the
// like), while each of the others is a bad byte.
bool MostlyUtf8(QStringView decoded)
{
    qsizetype valid = 0;
    qsizetype bad = 0;
    for (const QChar c : decoded) {
        if (c == QChar::ReplacementCharacter)
            ++bad;
        else if (c.unicode() >= 0x80 && !c.isLowSurrogate())
            ++valid;
    }
    return valid >= 2 * bad;
}

} // namespace

QString DisplayText(std::string_view bytes)
{
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!utf8.hasError() || MostlyUtf8(text))
        return text;
    return FromWindows1250(bytes);
}

bool IsHiddenFormatCharacter(char32_t code)
{
    return code == 0x00AD || code == 0x061C || code == 0x180E || (code >= 0x200B && code <= 0x200F)
        || (code >= 0x202A && code <= 0x202E) || (code >= 0x2060 && code <= 0x2064) || (code >= 0x2066 && code <= 0x206F)
        || code == 0xFEFF || (code >= 0x1BCA0 && code <= 0x1BCA3) || (code >= 0x1D173 && code <= 0x1D17A)
        || code == 0xE0001 || (code >= 0xE0020 && code <= 0xE007F);
}

QString DisplayRuns(const std::vector<THeaderTextRun>& runs)
{
    TCharsetConverters converters;
    QString text;
    for (size_t k = 0; k < runs.size();) {
        const THeaderTextRun& run = runs[k++];
        if (!run.Encoded) {
            text += DisplayText(run.Bytes);
            continue;
        }
        // Adjacent words of one charset are converted as one: senders split
        // a character of several bytes between two words.
        std::string bytes = run.Bytes;
        for (; k < runs.size() && runs[k].Encoded && SameCharset(runs[k].Charset, run.Charset); ++k)
            bytes += runs[k].Bytes;
        const std::optional<QString> converted = converters.Convert(run.Charset, bytes);
        text += converted ? *converted : DisplayText(bytes);
    }
    return text;
}

QString DisplayHeaderValue(std::string_view value)
{
    return DisplayRuns(SplitEncodedWords(value, TEncodedWordCharsets::Every));
}

QString DisplayLines(std::string_view bytes)
{
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    size_t start = 0;
    while (start <= bytes.size()) {
        const size_t end = bytes.find_first_of("\r\n", start);
        AppendOneLine(text, DisplayText(bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)),
            true, std::numeric_limits<qsizetype>::max());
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

QString CellLine(QStringView text)
{
    QString line;
    line.reserve(std::min(text.size(), CellTextLimit));
    AppendOneLine(line, text, false, CellTextLimit);
    return line;
}
