// Mail dates, zone offsets, the token helpers used throughout the mail code
// and the header transfer mode of the sending side.
#pragma once

#include "Classes.h"
#include "DateUtils.h"
#include "IdException.h"
#include "SysUtils.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The system could not tell its offset from UTC.
class EIdFailedToRetreiveTimeZoneInfo : public EIdException {
public:
    EIdFailedToRetreiveTimeZoneInfo() : EIdException("Failed attempting to retrieve time zone information.") {}
};

// The most octets a line of a message may hold before its CR LF.
inline constexpr size_t MaxMessageLineLength = 998;

// Header transfer mode of the sending side.
enum class TTransfer : uint8_t { bit7, bit8, iso2022jp };

// The token before the first delimiter of text (the whole text when there is
// none); with remove, text becomes what follows the delimiter.
std::string TakeToken(std::string& text, std::string_view delimiter, bool remove = true, bool caseSensitive = true);
// As TakeToken, finding the delimiter without regard to (ASCII) case.
std::string TakeTokenNoCase(std::string& text, std::string_view delimiter, bool remove = true);

// The integer of a text, by the system's one integer conversion.
inline int32_t TextToInteger(std::string_view text)
{
    return StrToInt(text);
}
inline int32_t TextToIntegerOr(std::string_view text, int32_t fallback)
{
    return StrToIntDef(text, fallback);
}

// The date-time written in a mail date ('Sun, 06 Nov 1994 08:49:37 GMT' and
// its common variants), 0 when it is no valid date. text is left holding the
// zone part, or what was not consumed when the date proved invalid.
TDateTime ParseMailDate(std::string& text);
// A "Date" header value as local time.
TDateTime MailDateToLocal(std::string_view text);
// A numeric zone ('+0100', '-0430') or an RFC 822 zone name ('GMT', 'EDT')
// as a fraction of a day; 0 for anything else, military letters included.
TDateTime ParseZoneOffset(std::string_view text);
// Local time minus UTC, as in force now. Raises EIdFailedToRetreiveTimeZoneInfo.
TDateTime LocalUtcOffset();
// 'Thu, 6 Nov 2003 08:05:09 +0100', with the current local offset.
std::string FormatMailDate(TDateTime value, bool isGmt);
// "GMT" for a zero offset with isGmt, otherwise a sign and hhmm.
std::string FormatZoneOffset(TDateTime offset, bool isGmt);

// Index of the first entry equal to text, -1 when none; without caseSensitive
// the comparison ignores case as the locale does.
int IndexOfText(std::string_view text, std::span<const std::string_view> list, bool caseSensitive);
// 1 (Sunday) to 7 for a three-letter day name in any case, 0 otherwise.
int DayNameNumber(std::string_view text);
// 1 to 12 for a three-letter month name in any case, 0 otherwise.
int MonthNameNumber(std::string_view text);

// The text kept to one line of a message: each CR or LF as a blank, every
// NUL dropped.
std::string OneLineText(std::string_view text);

// Fills list with the trimmed non-empty items of a comma-separated text;
// a comma after an unmatched double quote belongs to the item.
void SplitCommaList(TStringList& list, std::string_view text);

// One parameter of a structured header value ('type/subtype; name=value').
struct THeaderParameter {
    std::string Name;
    std::string Value;
};
// The parameters after the first ";" of a header value, in order. The name is
// the text before the first "=", the value the text after it, each without
// the blanks around it; a quoted value is the text between its quotes, which
// end only at a quote no backslash escapes, with each backslash standing for
// the character after it, and a ";" inside quotes separates nothing. A piece
// without "=" is no parameter.
std::vector<THeaderParameter> HeaderParameters(std::string_view value);
// The media type of a Content-Type value ('text/plain'): the text before the
// first ";", trimmed and lower-cased.
std::string MediaType(std::string_view contentType);
// Whether the parameter is name itself or one of its RFC 2231 forms
// ("name*", "name*0", "name*0*", ...), names compared ignoring case.
bool IsParameterForm(std::string_view parameter, std::string_view name);
// A parameter value of the RFC 2231 forms: its bytes, left in their charset,
// and the charset its first piece declares ("" when it declares none).
struct TExtendedParameterValue {
    std::string Charset;
    std::string Bytes;
};
// The value of a parameter in its RFC 2231 forms: "name*=", or the pieces
// "name*0", "name*1*", ... joined in the order of their numbers up to the
// first one missing; starred values percent-decoded, the charset and
// language of the first piece split off. None when the parameter has no such
// form.
std::optional<TExtendedParameterValue> ExtendedParameterValue(const std::vector<THeaderParameter>& parameters,
    std::string_view name);

// The header charset that fits the user's language: 0 simplified Chinese,
// 1 other Chinese, 2 Japanese, 3 Korean, 4 any other language.
int SystemCharsetCode();
// The charset in which the user's system writes text: the one the code above
// names for Chinese and Korean, Shift_JIS for Japanese, the code page of the
// desktop for the other languages (windows-1250 for Czech), ISO-8859-1 for
// Western ones.
std::string SystemTextCharset();
