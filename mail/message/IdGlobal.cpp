/*
 * Reads and writes the dates, zone offsets and header parameters of mail headers, and picks a text
 * charset from the locale environment. ParseMailDate consumes the date and time from the front of
 * a string and leaves the zone behind for ParseZoneOffset; MailDateToLocal chains the two and adds
 * the system offset, and FormatMailDate goes the other way. Dates are TDateTime day counts in
 * which 0 stands for "no date", and offsets are fractions of a day. HeaderParameters splits a
 * header value into name/value pairs, and ExtendedParameterValue rebuilds starred and continued
 * parameters from that list. TakeToken and its CutAt helper do the token cutting for the date
 * reader.
 */
#include "IdGlobal.h"

#include "SysUtils.h"
#include "TimeZone.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

namespace {

// Returns the text before position and, when remove is set, drops that token and the delimiter
// from text. With no delimiter found (npos), the whole text is the token.
std::string CutAt(std::string& text, size_t position, size_t delimiterLength, bool remove)
{
    // The token is moved out of text, so text must then be restored from it or cleared; a
    // moved-from string holds no defined content.
    if (position == std::string::npos) {
        std::string token = std::move(text);
        if (!remove)
            text = token;
        else
            text.clear();
        return token;
    }
    std::string token = text.substr(0, position);
    if (remove)
        text.erase(0, position + delimiterLength);
    return token;
}

// The reading tables are upper case because DayNameNumber and MonthNameNumber upper-case their
// input first. The writing tables give the mixed case of the header form.
constexpr std::string_view DayNamesForReading[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
constexpr std::string_view MonthNamesForReading[] = {
    "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
constexpr std::string_view DayNamesForWriting[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view MonthNamesForWriting[] = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The pieces of a date are 16-bit numbers: an integer keeps only its low 16
// bits, so a negative one makes the date invalid.
uint16_t Integer16Or(std::string_view text, int32_t fallback)
{
    return static_cast<uint16_t>(TextToIntegerOr(text, fallback));
}

// What the date reader carries from step to step.
struct DateReader {
    // A reference to the caller's text, so each step consumes what it read from the string
    // ParseMailDate works on.
    std::string& text;
    std::string delimiter;
    uint16_t day = 0;
    uint16_t month = 0;

    void TakeDayOfMonth()
    {
        // A day that does not read as a number becomes 1.
        day = Integer16Or(TakeToken(text, delimiter), 1);
        text = TrimLeft(text);
    }

    void TakeMonth()
    {
        // An unknown month name gives 0, which TryEncodeDate later rejects, so the whole date
        // reads as 0.
        month = static_cast<uint16_t>(MonthNameNumber(TakeToken(text, delimiter)));
        text = TrimLeft(text);
    }
};

// A system offset in seconds as a fraction of a day, in whole minutes.
TDateTime OffsetFromSeconds(long seconds)
{
    // Integer division drops leftover seconds: 3600 gives 60 minutes, 60/1440 = 0.041666 of a day;
    // -12600 gives -210 minutes, -0.145833.
    return static_cast<double>(seconds / 60) / 1440.0;
}

} // namespace

std::string TakeToken(std::string& text, std::string_view delimiter, bool remove, bool caseSensitive)
{
    if (!caseSensitive)
        return TakeTokenNoCase(text, delimiter, remove);
    return CutAt(text, text.find(delimiter), delimiter.size(), remove);
}

std::string TakeTokenNoCase(std::string& text, std::string_view delimiter, bool remove)
{
    // A lone NUL delimiter is searched unchanged.
    size_t position = delimiter == std::string_view("\0", 1) ? text.find(delimiter)
                                                              : UpperCase(text).find(UpperCase(delimiter));
    return CutAt(text, position, delimiter.size(), remove);
}

TDateTime ParseMailDate(std::string& text)
{
    text = Trim(text);
    if (text.empty())
        return 0;

    // A leading day name ('Sun,' or 'Sun') is cut off up to the first blank and ignored.
    if (DayNameNumber(text.substr(0, 3)) != 0) {
        TakeToken(text, " ");
        text = TrimLeft(text);
    }

    DateReader reader{text, " "};
    const size_t dash = text.find('-');
    // The dash is used as separator only when it stands before the first blank and not first: in
    // '06-Nov-94 08:49:37' the dash wins, while in '6 Nov 1994 08:49:37 -0500' the blank does,
    // because the dash of the zone comes after it.
    if (dash != std::string::npos && dash >= 1) {
        const size_t blank = text.find(' ');
        if (blank != std::string::npos && dash < blank)
            reader.delimiter = "-";
    }
    // The token is only peeked (not removed) to choose the order: 'Nov 6 ...' reads month then
    // day, '06 Nov ...' day then month.
    if (MonthNameNumber(TakeToken(text, reader.delimiter, false)) != 0) {
        reader.TakeMonth();
        reader.TakeDayOfMonth();
    } else {
        reader.TakeDayOfMonth();
        reader.TakeMonth();
    }

    std::string yearToken = TakeToken(text, " ");
    uint16_t year = Integer16Or(yearToken, 1900);
    // A year of 1900 marks a token that did not read as a number. 'Nov  6 08:49:37 1994' leaves
    // '08:49:37 1994' at this point: the token '08:49:37' fails, the rest gives 1994, and the time
    // goes back into text.
    if (year == 1900) {
        // The layout 'Sun Nov  6 08:49:37 1994': the year is last and the
        // token just cut is the time.
        year = Integer16Or(text, 1900);
        text = std::move(yearToken);
    }
    // Two-digit years: '94' becomes 1994, '05' becomes 2005; 80 to 99 belong to the 1900s.
    if (year < 80)
        year = static_cast<uint16_t>(year + 2000);
    else if (year < 100)
        year = static_cast<uint16_t>(year + 1900);

    TDateTime result = 0;
    if (!TryEncodeDate(year, reader.month, reader.day, result))
        return 0;

    // The time is read only when a colon follows; missing hours, minutes or seconds count as 0,
    // and a time TryEncodeTime refuses makes the whole result 0.
    if (text.find(':') != std::string::npos) {
        std::string time = TakeToken(text, " ");
        const uint16_t hours = Integer16Or(TakeToken(time, ":"), 0);
        const uint16_t minutes = Integer16Or(TakeToken(time, ":"), 0);
        const uint16_t seconds = Integer16Or(TakeToken(time, " "), 0);
        TDateTime timeOfDay = 0;
        if (!TryEncodeTime(hours, minutes, seconds, 0, timeOfDay))
            return 0;
        result += timeOfDay;
    }
    // What is left, the zone in '... 08:49:37 -0500' for example, stays in text for
    // ParseZoneOffset.
    text = TrimLeft(text);
    return result;
}

namespace {

// The zone names of RFC 822 and their hours east of Greenwich. Military
// letters are not read: senders used them with the wrong sign.
struct TZoneName {
    std::string_view Name;
    int Hours;
};
constexpr TZoneName ZoneNames[] = {{"UT", 0}, {"GMT", 0}, {"EST", -5}, {"EDT", -4}, {"CST", -6}, {"CDT", -5},
    {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};

// The offset of a zone name that starts the text (letters up to the first
// other character), 0 for an unknown name.
TDateTime NamedZoneOffset(std::string_view text)
{
    const auto letters = std::find_if_not(text.begin(), text.end(),
        [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
    // Only the leading letters are compared, so 'EST (comment)' matches EST, while an unknown name
    // such as 'CET' gives 0.
    const std::string_view name = text.substr(0, static_cast<size_t>(letters - text.begin()));
    for (const TZoneName& zone : ZoneNames)
        if (SameTextIgnoringCase(name, zone.Name))
            return zone.Hours / 24.0;
    return 0;
}

} // namespace

TDateTime ParseZoneOffset(std::string_view text)
{
    // At most five characters of the trimmed text are read, which is the length of a numeric zone
    // '+hhmm'.
    const std::string zone = Trim(text).substr(0, 5);
    if (zone.empty())
        return 0;
    if (zone[0] != '+' && zone[0] != '-')
        return NamedZoneOffset(TrimmedView(text));
    int32_t minutes = 0;
    int32_t hours = 0;
    TDateTime offset = 0;
    // '+0530' reads hours from the characters at 1 and 2 and minutes from those at 3 and 4, giving
    // 5:30 = 0.229166 of a day; a sign followed by too few or non-numeric characters gives 0.
    if (zone.size() < 4 || !TryStrToInt(std::string_view(zone).substr(3, 2), minutes)
        || !TryStrToInt(std::string_view(zone).substr(1, 2), hours) || !TryEncodeTime(hours, minutes, 0, 0, offset))
        return 0;
    return zone[0] == '-' ? -offset : offset;
}

TDateTime LocalUtcOffset()
{
    const std::optional<long> seconds = SystemUtcOffsetNow();
    if (!seconds)
        throw EIdFailedToRetreiveTimeZoneInfo();
    return OffsetFromSeconds(*seconds);
}

TDateTime MailDateToLocal(std::string_view text)
{
    std::string rest(text);
    const TDateTime asWritten = ParseMailDate(rest);
    const TDateTime zone = ParseZoneOffset(rest);
    // A zone is east of Greenwich, so it is subtracted: 08:49:37 written at -0500 is 13:49:37 UTC.
    const TDateTime utc = asWritten - zone;
    // No date to take the zone rules of: the current offset, as for "now".
    if (asWritten == 0)
        return utc + LocalUtcOffset();
    // The offset in force at that instant, so that a date on the other side
    // of a daylight-saving change shows the hour the clock showed then.
    const std::optional<long> seconds = SystemUtcOffsetAt(DateTimeToUnix(utc));
    if (!seconds)
        throw EIdFailedToRetreiveTimeZoneInfo();
    return utc + OffsetFromSeconds(*seconds);
}

std::string FormatZoneOffset(TDateTime offset, bool isGmt)
{
    // Only the isGmt flag and an exact 0 offset give 'GMT'; any other offset is written in numeric
    // form.
    if (offset == 0 && isGmt)
        return "GMT";
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int milliseconds = 0;
    DecodeTime(std::fabs(offset), hours, minutes, seconds, milliseconds);
    char buffer[16];
    // The sign comes from the offset and the digits from its absolute value, zero-padded: -5/24 is
    // written '-0500'.
    std::snprintf(buffer, sizeof buffer, "%c%.2d%.2d", offset >= 0 ? '+' : '-', hours, minutes);
    return buffer;
}

std::string FormatMailDate(TDateTime value, bool isGmt)
{
    int year = 0;
    int month = 0;
    int day = 0;
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int milliseconds = 0;
    DecodeDate(value, year, month, day);
    DecodeTime(value, hours, minutes, seconds, milliseconds);
    // The index takes DayOfWeek as counting from 1, with the table starting at Sunday.
    const std::string_view dayName = DayNamesForWriting[DayOfWeek(value) - 1];
    const std::string_view monthName = MonthNamesForWriting[month - 1];
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*s, %d %.*s %d %.2d:%.2d:%.2d ", static_cast<int>(dayName.size()),
        dayName.data(), day, static_cast<int>(monthName.size()), monthName.data(), year, hours, minutes, seconds);
    // The zone written is the current local offset from LocalUtcOffset, whatever date value holds;
    // it raises EIdFailedToRetreiveTimeZoneInfo when the system gives no offset.
    return buffer + FormatZoneOffset(LocalUtcOffset(), isGmt);
}

// Returns the index of the first matching entry, or -1 when none matches.
int IndexOfText(std::string_view text, std::span<const std::string_view> list, bool caseSensitive)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (caseSensitive ? text == list[i] : SameTextIgnoringCase(text, list[i]))
            return static_cast<int>(i);
    return -1;
}

int DayNameNumber(std::string_view text)
{
    // The input is upper-cased and compared exactly with the upper-case table, so 'mon' gives 2
    // and an unknown name gives -1 + 1 = 0.
    return IndexOfText(UpperCase(text), DayNamesForReading, true) + 1;
}

int MonthNameNumber(std::string_view text)
{
    return IndexOfText(UpperCase(text), MonthNamesForReading, true) + 1;
}

std::string OneLineText(std::string_view text)
{
    std::string line;
    line.reserve(text.size());
    // Each CR or LF becomes a blank rather than being dropped, so 'a\r\nb' gives 'a  b'; NUL
    // characters are removed.
    for (const char c : text) {
        if (c == '\r' || c == '\n')
            line += ' ';
        else if (c != '\0')
            line += c;
    }
    return line;
}

void SplitCommaList(TStringList& list, std::string_view text)
{
    list.Clear();
    size_t start = 0;
    // Counts the quotes seen since the last split; a comma splits the text unless that count is
    // exactly 1.
    int quotes = 0;
    auto addItem = [&](size_t end) {
        std::string item = Trim(text.substr(start, end - start));
        if (!item.empty())
            list.Add(std::move(item));
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') {
            ++quotes;
        } else if (text[i] == ',' && quotes != 1) {
            addItem(i);
            start = i + 1;
            quotes = 0;
        }
    }
    addItem(text.size());
}

namespace {

// "%" and two hexadecimal digits stand for a byte; any other "%" for itself.
std::string PercentDecoded(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A "%" turns into a byte only when two hexadecimal digits follow it: '%41' gives one
        // byte, while '%4' at the end or '%G1' are copied as they are.
        const int high = text[i] == '%' && i + 2 < text.size() ? HexDigitValue(text[i + 1]) : -1;
        const int low = high >= 0 ? HexDigitValue(text[i + 2]) : -1;
        if (low >= 0) {
            bytes += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

// A starred value ('charset'language'%XX...' for the first piece) as bytes:
// percent escapes decoded, the bytes left in their charset; the charset of a
// first piece kept, its language dropped.
TExtendedParameterValue ExtendedValue(std::string_view text, bool firstPiece)
{
    std::string_view charset;
    if (firstPiece) {
        const size_t charsetEnd = text.find('\'');
        // The charset and language are split off only when the text holds two apostrophes:
        // 'us-ascii'en'a%20b' gives charset 'us-ascii' and bytes 'a b'. With fewer, the charset
        // stays empty and the whole text is decoded.
        const size_t languageEnd = charsetEnd == std::string_view::npos ? charsetEnd : text.find('\'', charsetEnd + 1);
        if (languageEnd != std::string_view::npos) {
            charset = text.substr(0, charsetEnd);
            text.remove_prefix(languageEnd + 1);
        }
    }
    return {std::string(charset), PercentDecoded(text)};
}

// The number of a continuation piece ("0" of "name*0*"), -1 for none.
int PieceNumber(std::string_view suffix)
{
    // Reads the digits before any second star: '0*' gives 0 and '12' gives 12; no digits, more
    // than four digits or any other character gives -1.
    const std::string_view digits = suffix.substr(0, suffix.find('*'));
    if (digits.empty() || digits.size() > 4
        || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return StrToInt(digits);
}

// The text of a quoted string, from its opening quote up to the first quote
// no backslash escapes, or to the end; a backslash stands for the character
// after it.
std::string QuotedStringText(std::string_view quoted)
{
    std::string text;
    text.reserve(quoted.size());
    // Starts after the opening quote: '"a\"b" c' gives 'a"b'. A backslash at the very end is kept
    // as itself.
    for (size_t i = 1; i < quoted.size() && quoted[i] != '"'; ++i) {
        if (quoted[i] == '\\' && i + 1 < quoted.size())
            ++i;
        text += quoted[i];
    }
    return text;
}

} // namespace

std::vector<THeaderParameter> HeaderParameters(std::string_view value)
{
    std::vector<THeaderParameter> parameters;
    // Everything before the first ';' (the media type) is skipped; each piece up to the next
    // unquoted ';' becomes one parameter, kept in order, duplicates included.
    size_t position = value.find(';');
    while (position != std::string_view::npos && position < value.size()) {
        const size_t start = position + 1;
        size_t end = start;
        bool quoted = false;
        // Inside quotes a backslash skips the character after it, so an escaped quote neither ends
        // the quoted part nor lets a ';' split it.
        while (end < value.size() && (quoted || value[end] != ';')) {
            // An escaped character inside quotes, a quote among them, ends nothing.
            if (quoted && value[end] == '\\')
                ++end;
            else if (value[end] == '"')
                quoted = !quoted;
            ++end;
        }
        // Skipping the character after a backslash can step one place past the end, which this
        // clamps.
        end = std::min(end, value.size());
        const std::string_view piece = value.substr(start, end - start);
        const size_t equals = piece.find('=');
        // A piece without '=' yields no parameter. Names and values are trimmed, and a value that
        // starts with a quote is unquoted: 'text/plain; charset="us-ascii"' gives charset with
        // value us-ascii.
        if (equals != std::string_view::npos) {
            const std::string_view text = TrimmedView(piece.substr(equals + 1));
            parameters.push_back({std::string(TrimmedView(piece.substr(0, equals))),
                text.starts_with('"') ? QuotedStringText(text) : std::string(text)});
        }
        position = end;
    }
    return parameters;
}

std::string MediaType(std::string_view contentType)
{
    // ' Text/HTML ; charset=x' gives 'text/html'.
    return LowerCase(TrimmedView(contentType.substr(0, contentType.find(';'))));
}

bool IsParameterForm(std::string_view parameter, std::string_view name)
{
    if (parameter.size() < name.size() || !SameTextIgnoringCase(parameter.substr(0, name.size()), name))
        return false;
    const std::string_view rest = parameter.substr(name.size());
    // The name must be followed by nothing or by a star: for 'filename', 'FILENAME' and
    // 'filename*0*' match, while 'filenames' does not.
    return rest.empty() || rest.front() == '*';
}

std::optional<TExtendedParameterValue> ExtendedParameterValue(const std::vector<THeaderParameter>& parameters,
    std::string_view name)
{
    std::vector<std::pair<int, const THeaderParameter*>> pieces;
    for (const THeaderParameter& parameter : parameters) {
        // The plain form 'name' is skipped, so a parameter list that holds only the plain form
        // gives nullopt.
        if (!IsParameterForm(parameter.Name, name) || parameter.Name.size() == name.size())
            continue;
        const std::string_view suffix = std::string_view(parameter.Name).substr(name.size() + 1);
        // A single 'name*' returns at once as one encoded value, ahead of any numbered pieces.
        if (suffix.empty())
            return ExtendedValue(parameter.Value, true);
        if (const int number = PieceNumber(suffix); number >= 0)
            pieces.emplace_back(number, &parameter);
    }
    if (pieces.empty())
        return std::nullopt;
    // The sort is by piece number; a stable sort keeps pieces of equal number in header order.
    std::stable_sort(pieces.begin(), pieces.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    TExtendedParameterValue value;
    int expected = 0;
    // Pieces are joined from 0 upwards and stop at the first gap or repeated number:
    // 'title*0*=us-ascii'en'a%20b' and 'title*1=c' give bytes 'a bc' with charset us-ascii.
    // Without a piece 0 the loop stops at once and an empty value is returned, not nullopt.
    for (const auto& [number, parameter] : pieces) {
        if (number != expected)
            break;
        if (parameter->Name.back() != '*') {
            value.Bytes += parameter->Value;
        } else {
            TExtendedParameterValue piece = ExtendedValue(parameter->Value, number == 0);
            value.Bytes += piece.Bytes;
            if (number == 0)
                value.Charset = std::move(piece.Charset);
        }
        ++expected;
    }
    return value;
}

namespace {

// The language and territory of the locale the C library would use for
// character handling: language[_territory][.codeset][@modifier].
void SystemLocale(std::string_view& language, std::string_view& territory)
{
    std::string_view locale;
    // The first non-empty variable wins, in the order LC_ALL, LC_CTYPE, LANG; with none set,
    // language and territory are both empty.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            locale = value;
            break;
        }
    }
    // 'zh_TW.UTF-8' gives language 'zh' and territory 'TW'. The views point into the environment's
    // own strings and hold only as long as the environment stays unchanged.
    language = locale.substr(0, locale.find_first_of("_.@"));
    territory = {};
    if (language.size() < locale.size() && locale[language.size()] == '_') {
        territory = locale.substr(language.size() + 1);
        territory = territory.substr(0, territory.find_first_of(".@"));
    }
}

} // namespace

int SystemCharsetCode()
{
    std::string_view language;
    std::string_view territory;
    SystemLocale(language, territory);
    // Chinese with territory CN gives 0 and Chinese with any other or no territory gives 1;
    // Japanese gives 2, Korean 3, and every other locale 4.
    if (SameTextIgnoringCase(language, "zh"))
        return SameTextIgnoringCase(territory, "CN") ? 0 : 1;
    if (SameTextIgnoringCase(language, "ja"))
        return 2;
    if (SameTextIgnoringCase(language, "ko"))
        return 3;
    return 4;
}

std::string SystemTextCharset()
{
    // The codes 0 to 3 of SystemCharsetCode map to the charsets below; code 4 falls through to the
    // lookup by language.
    switch (SystemCharsetCode()) {
    case 0: return "GB2312";
    case 1: return "Big5";
    case 2: return "Shift_JIS";
    case 3: return "EUC-KR";
    default: break;
    }
    // The code page in which the desktop of each of these languages writes
    // its text.
    static constexpr std::pair<std::string_view, const char*> CodePages[] = {
        {"cs", "windows-1250"}, {"sk", "windows-1250"}, {"pl", "windows-1250"}, {"hu", "windows-1250"},
        {"sl", "windows-1250"}, {"hr", "windows-1250"}, {"bs", "windows-1250"}, {"sq", "windows-1250"},
        {"ro", "windows-1250"}, {"ru", "windows-1251"}, {"uk", "windows-1251"}, {"be", "windows-1251"},
        {"bg", "windows-1251"}, {"mk", "windows-1251"}, {"sr", "windows-1251"}, {"el", "windows-1253"},
        {"tr", "windows-1254"}, {"az", "windows-1254"}, {"he", "windows-1255"}, {"ar", "windows-1256"},
        {"fa", "windows-1256"}, {"ur", "windows-1256"}, {"lt", "windows-1257"}, {"lv", "windows-1257"},
        {"et", "windows-1257"}, {"vi", "windows-1258"}, {"th", "windows-874"}};
    std::string_view language;
    std::string_view territory;
    SystemLocale(language, territory);
    // Only the language decides, and the codeset is ignored: 'ru_RU.UTF-8' gives windows-1251, and
    // a language not in the table gives ISO-8859-1.
    for (const auto& [code, charset] : CodePages)
        if (SameTextIgnoringCase(language, code))
            return charset;
    return "ISO-8859-1";
}
