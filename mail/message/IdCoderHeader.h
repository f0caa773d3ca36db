// Encoded words of header values: their decoding into the bytes of their
// charset with the ISO-2022-JP to Shift-JIS conversion that goes with it, and
// on the sending side the encoding of header values and addresses.
#pragma once

#include "IdEMailAddress.h"
#include "IdGlobal.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One run of a header value: bytes outside encoded words as they stand, or
// one encoded word (or an RFC 2231 parameter value) with its charset as
// declared and the bytes it encodes.
struct THeaderTextRun {
    bool Encoded = false;
    std::string Charset;
    std::string Bytes;
};

// The encoded words a walk of a header value finds: those the message's
// fields are decoded from, of an "ISO...", "WINDOWS..." or "UTF-8" charset,
// or those of every charset, as a window shows them from their own.
enum class TEncodedWordCharsets : uint8_t { Decoded, Every };

// The runs of a header value, in order; white space that stands only between
// two encoded words belongs to no run.
std::vector<THeaderTextRun> SplitEncodedWords(std::string_view header,
    TEncodedWordCharsets charsets = TEncodedWordCharsets::Decoded);

// The header text with its encoded words replaced by their bytes, left in
// their charset (ISO-2022-JP ones as Shift-JIS), the white space between two
// adjacent words dropped, every NUL byte removed and everything else left as
// it was. It takes time in proportion to the text.
std::string DecodeEncodedWords(std::string_view header);

// ISO-2022-JP bytes turned into Shift-JIS bytes; incomplete escapes and pairs
// are dropped.
std::string JisToShiftJis(std::string_view text);

// The index (0 to 63) of a character in the base64 alphabet; 0 for any other.
int Base64CharValue(char c);

// Position (from 1) of the first sub in text at or after start (0 or 1: from
// the beginning); 0 when absent. With ignoreCase the letters of both, ASCII
// and Windows-1250, match whatever their case.
int PosFrom(std::string_view sub, std::string_view text, int start, bool ignoreCase);

// ------------------------------------------------------------------ sending

// The characters that make a display name need encoding besides the bytes
// outside printable ASCII.
inline constexpr TIdCharSet AddressSpecials{"\"(),.:;<>@[\\]"};

// The header transfer mode, encoding letter and charset that fit the user's
// language; the charset names the bytes the user's system writes
// (SystemTextCharset), converted to ISO-2022-JP for Japanese.
void PickHeaderCharset(TTransfer& transfer, char& letter, std::string& charset);
// The transfer mode PickHeaderCharset gives.
TTransfer SystemTransfer();

// The text with every stretch between the places where a fold may fall
// (IsFoldPoint) that holds a word with a byte below 32, above 126, in
// specials or "=?" (which readers take for the start of an encoded word), or
// that stands too long for a line, turned with the stretches next to it that
// do so into encoded words joined by CR LF TAB, in which a CR or LF of the
// text stands as a blank and a NUL is left out. Each word holds
// at most 75 characters and whole characters of the charset; an ISO-2022-JP
// word begins and ends in ASCII. The text begins a line at startColumn (the
// length of the header's name, colon and blank), and a first word that shares
// that line leaves it at most 76 characters. Letter "Q" (either case) gives
// the Q form, "8" no encoding at all, any other letter base64. With iso2022jp
// the text is first converted from Shift-JIS.
std::string MakeEncodedWords(std::string_view text, const TIdCharSet& specials, char letter, TTransfer transfer,
    std::string_view charset, size_t startColumn = 0);

// An address that cannot be written as one mailbox.
class EIdInvalidEmailAddress : public EIdException {
public:
    explicit EIdInvalidEmailAddress(std::string_view address);
};

// The address as a mailbox of a header: a local part that is no dot-atom in
// double quotes (unless it is quoted already), the domain a dot-atom or a
// literal in brackets. Raises EIdInvalidEmailAddress for an address that no
// quoting makes one mailbox: controls, angle brackets, several "@" outside
// the quotes, an empty local part, a domain that is neither.
std::string MailboxText(std::string_view address);

// One address for a header: the mailbox (MailboxText) without a name, in
// angle brackets where it is quoted; else the name (quoted where it is
// printable ASCII, encoded whole where it is not, or holds "=?"; quoted with
// letter "8") and the mailbox in angle brackets. The item begins a line at
// startColumn, as MakeEncodedWords's text does.
std::string MakeAddressItemText(const TIdEMailAddressItem& item, char letter, TTransfer transfer,
    std::string_view charset, size_t startColumn = 1);
// The items' texts joined by ", ", the first beginning a line at startColumn.
std::string MakeAddressListText(const TIdEMailAddressList& list, char letter, TTransfer transfer,
    std::string_view charset, size_t startColumn = 1);

// Shift-JIS bytes as ISO-2022-JP: double-byte characters and half-width
// katakana (as their full-width forms) between ESC "$B" and ESC "(B"; bytes
// that cannot be converted are dropped.
std::string ShiftJisToJis(std::string_view text);
