#include "IdEMailAddress.h"

#include "Classes.h"
#include "SysUtils.h"

#include <algorithm>
#include <exception>

static_assert(AtomChars.Size() == 80);
static_assert(NameAtomChars.Size() == 81);

namespace {

constexpr char Tab = '\t';

// Where the parse of one address starts looking, and what a list splits at.
constexpr TIdCharSet StartChars{"(\"< @\t"};
// Where it starts looking when an address in angle brackets follows: an "@"
// before the brackets is part of the name.
constexpr TIdCharSet NameStartChars{"(\"< \t"};
constexpr TIdCharSet CommentChars{"()\\"};
constexpr TIdCharSet QuotedChars{"\"\\"};
constexpr TIdCharSet BracketDomainChars{".>("};
constexpr TIdCharSet BareDomainChars{".( "};
constexpr TIdCharSet InAddressChars{"\"(@>"};
constexpr TIdCharSet ListChars{":;(\", \t"};
constexpr TIdCharSet LocalPartChars = AtomChars + TIdCharSet(".");
constexpr TIdCharSet DomainBreakChars{"(>,;:\""};

// Trims in place; the name only ever grows at its end, so this stays cheap.
void TrimInPlace(std::string& text)
{
    size_t end = text.size();
    while (end > 0 && IsBlank(text[end - 1]))
        --end;
    text.resize(end);
    size_t start = 0;
    while (start < text.size() && IsBlank(text[start]))
        ++start;
    text.erase(0, start);
}

bool HasNoneOf(const TIdCharSet& set, std::string_view text)
{
    return FindFirstOf(set, text) == 0;
}

// The text in double quotes, each character of QuoteEscapedChars with a
// backslash in front; so does a blank or control character at either end,
// which the parse would otherwise trim off the quoted run.
std::string Quoted(std::string_view text)
{
    std::string result = "\"";
    result.reserve(text.size() + 4);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool atEnd = i == 0 || i + 1 == text.size();
        if (QuoteEscapedChars.Contains(c) || (atEnd && IsBlank(c)))
            result += '\\';
        result += c;
    }
    result += '"';
    return result;
}

// The parts one after the other in angle brackets. Built step by step: GCC 12
// at -O3 takes the concatenated form for an overlapping copy.
std::string Bracketed(std::string_view first, std::string_view second = {})
{
    std::string result;
    result.reserve(first.size() + second.size() + 2);
    result += '<';
    result += first;
    result += second;
    result += '>';
    return result;
}

// The length of the quoted string that text begins with, from its opening
// quote through the first quote no backslash escapes; 0 when it is never
// closed or text begins with no quote.
size_t QuotedStringLength(std::string_view text)
{
    if (!text.starts_with('"'))
        return 0;
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return 0;
}

bool IsAllIn(const TIdCharSet& set, std::string_view text)
{
    for (char c : text)
        if (!set.Contains(c))
            return false;
    return true;
}

bool IsPlainDomain(std::string_view domain)
{
    for (char c : domain)
        if (IsBlank(c) || DomainBreakChars.Contains(c))
            return false;
    return true;
}

// Whether the text holds an address in angle brackets: a "<" outside quotes
// and comments with a ">" after it.
bool HasBracketedAddress(std::string_view text)
{
    int depth = 0;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && (quoted || depth > 0))
            ++i;
        else if (quoted)
            quoted = c != '"';
        else if (c == '(')
            ++depth;
        else if (c == ')' && depth > 0)
            --depth;
        else if (depth == 0 && c == '"')
            quoted = true;
        else if (depth == 0 && c == '<')
            return text.find('>', i + 1) != std::string_view::npos;
    }
    return false;
}

// The parse state of one header text; rest is the part not yet consumed.
class TAddressParser {
public:
    TAddressParser(std::string_view text, std::string& address, std::string& name)
        : FRest(text), FAddress(address), FName(name), FBracketAhead(HasBracketedAddress(text))
    {
    }

    void Run()
    {
        for (;;) {
            const int p = FindFirstOf(SearchSet(), FRest);
            if (p == 0)
                break;
            Step(static_cast<size_t>(p - 1));
        }
        if (FInAddress && !FBracketSeen)
            FAddress += TrimmedView(FRest);
        // Words end in the name with the blank that followed them; a name
        // keeps no blanks at its ends, as in front of a "<".
        TrimInPlace(FName);
    }

private:
    const TIdCharSet& SearchSet() const
    {
        if (FDepth > 0)
            return CommentChars;
        if (FQuoted)
            return QuotedChars;
        if (FAtSeen && FBracketSeen)
            return BracketDomainChars;
        if (FAtSeen)
            return BareDomainChars;
        if (FInAddress)
            return InAddressChars;
        // What stands before an address in angle brackets is the name, even
        // when it looks like an address itself.
        return FBracketAhead && !FBracketSeen ? NameStartChars : StartChars;
    }

    // A piece of a quoted run up to a backslash or the closing quote: the run
    // is trimmed at its two ends only, so blanks next to an escaped character
    // stay.
    std::string_view RunPiece(std::string_view piece, bool runEnds)
    {
        if (FRunStart)
            piece = TrimmedLeftView(piece);
        FRunStart = false;
        return runEnds ? TrimmedRightView(piece) : piece;
    }

    // Consumes the rest through index i (from 0).
    void DropThrough(size_t i) { FRest.remove_prefix(std::min(i + 1, FRest.size())); }

    // The length of the quoted string that opens at index i of the rest, when
    // it is a local part: followed by "@" (blanks between allowed), inside
    // the angle brackets or where none are ahead (before them it is part of
    // the name). 0 otherwise, and for a quote that is never closed.
    size_t QuotedLocalPartLength(size_t i) const
    {
        const size_t length = QuotedStringLength(FRest.substr(i));
        if (length == 0 || !(FInAddress || !FBracketAhead))
            return 0;
        const size_t next = FRest.find_first_not_of(" \t", i + length);
        return next != std::string_view::npos && FRest[next] == '@' ? length : 0;
    }

    void Step(size_t i)
    {
        const std::string_view before = FRest.substr(0, i);
        const char c = FRest[i];
        switch (c) {
        case ' ':
        case Tab:
            // A blank in front is only dropped.
            if (i > 0 && FAtSeen) {
                FAddress += TrimmedView(before);
            } else if (i > 0) {
                FName += before;
                FName += c;
            }
            DropThrough(i);
            break;
        case '(':
            // Text in front of a comment is kept; text of an outer comment is not.
            if (FDepth == 0 && FInAddress)
                FAddress += TrimmedView(before);
            else if (FDepth == 0)
                FName += before;
            ++FDepth;
            DropThrough(i);
            break;
        case ')':
            --FDepth;
            DropThrough(i);
            break;
        case '"':
            if (!FQuoted) {
                // Text glued to the left of an opening quote is kept where an
                // unquoted word in that place would go.
                if (FInAddress)
                    FAddress += TrimmedView(before);
                else
                    FName += before;
                // A quoted local part is part of the address as it is
                // written, with its quotes.
                if (const size_t length = QuotedLocalPartLength(i); length > 0) {
                    FAddress += FRest.substr(i, length);
                    DropThrough(i + length - 1);
                    break;
                }
                FQuoted = true;
                FRunStart = true;
            } else {
                // A run after the closing ">" goes to the name, as its words
                // and escaped characters do, never onto the finished address.
                (FInAddress ? FAddress : FName) += RunPiece(before, true);
                FQuoted = false;
            }
            DropThrough(i);
            break;
        case '\\':
            if (FQuoted) {
                std::string& target = FInAddress ? FAddress : FName;
                target += RunPiece(before, false);
                if (i + 1 < FRest.size())
                    target += FRest[i + 1];
            }
            DropThrough(i + 1);
            break;
        case '<':
            FName += before;
            TrimInPlace(FName);
            FBracketSeen = true;
            FInAddress = true;
            DropThrough(i);
            break;
        case '>':
            FInAddress = false;
            FAtSeen = false;
            FAddress += TrimmedView(before);
            DropThrough(i);
            break;
        case '@':
            if (!FInAddress && FBracketSeen) {
                TrimInPlace(FName);
                throw EIdEmailParseError("@ Outside address");
            }
            FAtSeen = true;
            FInAddress = true;
            // Inside angle brackets the blanks around the local part are no part of it.
            FAddress += FBracketSeen ? TrimmedView(before) : before;
            FAddress += '@';
            DropThrough(i);
            break;
        case '.':
            if (FBracketSeen) {
                FAddress += TrimmedView(before);
                FAddress += '.';
                DropThrough(i);
                FRest = TrimmedLeftView(FRest);
            } else {
                FAddress += before;
                FAddress += '.';
                DropThrough(i);
            }
            break;
        }
    }

    std::string_view FRest;
    std::string& FAddress;
    std::string& FName;
    int FDepth = 0;
    bool FQuoted = false;
    bool FRunStart = false;
    bool FInAddress = false;
    bool FBracketSeen = false;
    bool FAtSeen = false;
    const bool FBracketAhead;
};

// Whether an item ended at a comma or the end of a list text is kept: it is
// when it holds a name or an address, so exactly when its text is not empty.
bool IsWorthKeeping(const TIdEMailAddressItem& item)
{
    return !item.Address().empty() || !item.Name().empty();
}

} // namespace

int FindFirstOf(const TIdCharSet& set, std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i)
        if (set.Contains(text[i]))
            return static_cast<int>(i + 1);
    return 0;
}

int FindFirstNotOf(const TIdCharSet& set, std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i)
        if (!set.Contains(text[i]))
            return static_cast<int>(i + 1);
    return 0;
}

std::string TIdEMailAddressItem::AddressText() const
{
    if (FAddress.empty())
        return FName.empty() ? std::string() : std::string("<>");
    // Split at the last "@", or after a local part read with its quotes; an
    // address without one is all local part, so a bare word is written too
    // and reads back.
    const std::string_view address(FAddress);
    const size_t quotedLocal = QuotedStringLength(address);
    const bool readQuoted = quotedLocal > 0 && quotedLocal < address.size() && address[quotedLocal] == '@';
    const size_t at = readQuoted ? quotedLocal : address.rfind('@');
    const std::string_view local = address.substr(0, at);
    const std::string_view domain = at == std::string_view::npos ? std::string_view() : address.substr(at);
    // Nothing in a domain can be quoted. One that would not read back as it
    // stands (a blank, a comment, the end of the brackets or a list separator
    // in it) goes inside the quotes together with the local part.
    if (!IsPlainDomain(domain))
        return Bracketed(Quoted(address));
    // Any character outside the atoms and dots would end or split an unquoted
    // local part when the text is read again.
    if (IsAllIn(LocalPartChars, local)) {
        if (FName.empty())
            return FAddress;
        return Bracketed(FAddress);
    }
    // A local part read with its quotes is written as it was read.
    if (readQuoted)
        return Bracketed(local, domain);
    return Bracketed(Quoted(local), domain);
}

std::string TIdEMailAddressItem::Text() const
{
    if (FName.empty() || FName == UpperCase(FAddress))
        return AddressText();
    // Blanks in a row read back as one unless quoted.
    if (IsAllIn(NameAtomChars, FName) && FName.find("  ") == std::string::npos)
        return FName + " " + AddressText();
    // Built by appends: GCC 12 misreads a chain of operator+ here as an overlapping copy.
    std::string result = Quoted(FName);
    result += ' ';
    result += AddressText();
    return result;
}

void TIdEMailAddressItem::SetText(std::string_view text)
{
    FAddress.clear();
    FName.clear();
    const std::string_view rest = TrimmedView(text);
    if (rest.empty())
        return;
    if (HasNoneOf(StartChars, rest)) {
        FAddress = rest;
        return;
    }
    TAddressParser(rest, FAddress, FName).Run();
}

void TIdEMailAddressItem::CopyContentsFrom(const TIdEMailAddressItem& source)
{
    FAddress = source.FAddress;
    FName = source.FName;
}

TIdEMailAddressItem& TIdEMailAddressList::Add()
{
    FItems.push_back(std::make_unique<TIdEMailAddressItem>());
    return *FItems.back();
}

void TIdEMailAddressList::CheckIndex(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

TIdEMailAddressItem& TIdEMailAddressList::Items(int index)
{
    CheckIndex(index);
    return *FItems[static_cast<size_t>(index)];
}

const TIdEMailAddressItem& TIdEMailAddressList::Items(int index) const
{
    CheckIndex(index);
    return *FItems[static_cast<size_t>(index)];
}

void TIdEMailAddressList::Delete(int index)
{
    CheckIndex(index);
    FItems.erase(FItems.begin() + index);
}

std::string TIdEMailAddressList::ListText() const
{
    std::string result;
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (i > 0)
            result += ", ";
        result += FItems[i]->Text();
    }
    return result;
}

namespace {

// How the text of a list item ended: at a comma or the end of the list,
// where an item that holds nothing is dropped, or at the ";" that ends a
// group, where it stays, as does the single item of a text without list
// characters.
enum class TItemEnd { Comma, Last, Kept };

// Calls item(text, end) with the text of each item of a list text as it
// stands in its header, in order: a group name and what stands before it
// are left out, and commas and semicolons inside quotes or comments split
// nothing.
template <typename Item>
void ForEachItemText(std::string_view text, Item&& item)
{
    if (TrimmedView(text).empty())
        return;
    if (HasNoneOf(ListChars, text)) {
        item(TrimmedLeftView(text), TItemEnd::Kept);
        return;
    }
    std::string_view rest = text;
    std::string pending;
    int depth = 0;
    bool quoted = false;
    for (;;) {
        const TIdCharSet& set = depth > 0 ? CommentChars : quoted ? QuotedChars : ListChars;
        const int found = FindFirstOf(set, rest);
        if (found == 0)
            break;
        const size_t i = static_cast<size_t>(found - 1);
        const auto moveThrough = [&](size_t last) {
            const size_t count = std::min(last + 1, rest.size());
            pending += rest.substr(0, count);
            rest.remove_prefix(count);
        };
        switch (rest[i]) {
        case ' ':
        case Tab:
            moveThrough(i);
            break;
        case '"':
            moveThrough(i);
            quoted = !quoted;
            break;
        case '(':
            moveThrough(i);
            ++depth;
            break;
        case ')':
            moveThrough(i);
            --depth;
            break;
        case '\\':
            moveThrough(i + 1);
            break;
        case ',':
            pending += rest.substr(0, i);
            rest.remove_prefix(i + 1);
            item(std::string_view(pending), TItemEnd::Comma);
            pending.clear();
            break;
        case ';':
            pending += rest.substr(0, i);
            rest.remove_prefix(i + 1);
            if (!TrimmedView(pending).empty()) {
                item(TrimmedLeftView(pending), TItemEnd::Kept);
                pending.clear();
            }
            break;
        case ':':
            pending.clear();
            rest.remove_prefix(i + 1);
            break;
        }
    }
    if (!TrimmedView(pending).empty() || !TrimmedView(rest).empty()) {
        pending += rest;
        item(TrimmedLeftView(pending), TItemEnd::Last);
    }
}

// Parses an item's text into the item. An item whose parse fails keeps what
// it collected before the failure (its address in angle brackets); the
// first failure is kept for the caller to raise when the list is read.
void ParseItemText(TIdEMailAddressItem& item, std::string_view text, std::exception_ptr& failure)
{
    try {
        item.SetText(text);
    } catch (const EIdEmailParseError&) {
        if (!failure)
            failure = std::current_exception();
    }
}

} // namespace

void TIdEMailAddressList::SetListText(std::string_view text)
{
    Clear();
    std::exception_ptr failure;
    ForEachItemText(text, [&](std::string_view itemText, TItemEnd end) {
        TIdEMailAddressItem& item = Add();
        ParseItemText(item, itemText, failure);
        if (end != TItemEnd::Kept && !IsWorthKeeping(item))
            FItems.pop_back();
    });
    if (failure)
        std::rethrow_exception(failure);
}

void ReadFirstMailbox(TIdEMailAddressItem& item, std::string_view text)
{
    // The texts of the items before the mailbox that hold words but no
    // address, each with the comma that ended it.
    std::string words;
    bool found = false;
    std::exception_ptr failure;
    ForEachItemText(text, [&](std::string_view itemText, TItemEnd end) {
        if (found)
            return;
        TIdEMailAddressItem candidate;
        std::exception_ptr candidateFailure;
        ParseItemText(candidate, itemText, candidateFailure);
        if (candidate.Address().find('@') == std::string::npos) {
            if (end != TItemEnd::Comma)
                words.clear();
            else if (IsWorthKeeping(candidate))
                words.append(itemText).append(", ");
            return;
        }
        found = true;
        if (!words.empty() && !candidate.Name().empty() && HasBracketedAddress(itemText)) {
            ParseItemText(item, words + std::string(itemText), failure);
            return;
        }
        item.CopyContentsFrom(candidate);
        failure = candidateFailure;
    });
    if (!found)
        item.SetText(text);
    if (failure)
        std::rethrow_exception(failure);
}
