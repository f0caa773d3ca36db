// E-mail addresses of a message: one address with its display name, and the
// ordered lists of them, each with its header-line text form and its parse.
#pragma once

#include "IdException.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A set of 8-bit characters, built once from the characters it holds.
class TIdCharSet {
public:
    constexpr TIdCharSet() = default;
    constexpr explicit TIdCharSet(std::string_view chars)
    {
        for (char c : chars)
            FMembers[static_cast<unsigned char>(c)] = true;
    }
    constexpr bool Contains(char c) const { return FMembers[static_cast<unsigned char>(c)]; }
    constexpr int Size() const
    {
        int size = 0;
        for (bool member : FMembers)
            size += member ? 1 : 0;
        return size;
    }
    constexpr TIdCharSet operator+(const TIdCharSet& other) const
    {
        TIdCharSet result = *this;
        for (size_t i = 0; i < FMembers.size(); ++i)
            result.FMembers[i] = FMembers[i] || other.FMembers[i];
        return result;
    }

private:
    std::array<bool, 256> FMembers{};
};

// May stand unquoted in the local part of an address.
inline constexpr TIdCharSet AtomChars{"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&'*+-/=?_{}|~`"};
// May stand unquoted in a display name.
inline constexpr TIdCharSet NameAtomChars = AtomChars + TIdCharSet(" ");
// Get a backslash in front of them inside a quoted local part or name.
inline constexpr TIdCharSet QuoteEscapedChars{"\\\""};

// Position (from 1) of the first character of text in set; 0 when there is none.
int FindFirstOf(const TIdCharSet& set, std::string_view text);
// Position (from 1) of the first character of text not in set; 0 when there is
// none or the text is empty.
int FindFirstNotOf(const TIdCharSet& set, std::string_view text);

// An "@" outside the address of a header text.
class EIdEmailParseError : public EIdException {
public:
    using EIdException::EIdException;
};

// One address: local part, "@" and domain, and a display name.
class TIdEMailAddressItem {
public:
    TIdEMailAddressItem() = default;
    TIdEMailAddressItem(const TIdEMailAddressItem&) = delete;
    TIdEMailAddressItem& operator=(const TIdEMailAddressItem&) = delete;

    // Stored as given, without parsing.
    const std::string& Address() const { return FAddress; }
    void SetAddress(std::string address) { FAddress = std::move(address); }
    const std::string& Name() const { return FName; }
    void SetName(std::string name) { FName = std::move(name); }

    // Name and address in header form.
    std::string Text() const;
    // Clears address and name and parses them from a header text; an
    // address in angle brackets is the address and what stands before it the
    // name. Raises EIdEmailParseError "@ Outside address", keeping what was
    // parsed before.
    void SetText(std::string_view text);
    // The address part of the header form, quoted and bracketed as needed.
    std::string AddressText() const;

    void CopyContentsFrom(const TIdEMailAddressItem& source);

private:
    std::string FAddress;
    std::string FName;
};

// An ordered list of addresses, indexed from 0; it owns its items.
class TIdEMailAddressList {
public:
    TIdEMailAddressList() = default;
    TIdEMailAddressList(const TIdEMailAddressList&) = delete;
    TIdEMailAddressList& operator=(const TIdEMailAddressList&) = delete;

    // Appends an empty item; the reference stays valid while the item is listed.
    TIdEMailAddressItem& Add();
    // Raise EListError "List index out of bounds (%d)" for a wrong index.
    TIdEMailAddressItem& Items(int index);
    const TIdEMailAddressItem& Items(int index) const;
    void Delete(int index);
    int Count() const { return static_cast<int>(FItems.size()); }
    void Clear() { FItems.clear(); }

    // The items' texts joined by ", ".
    std::string ListText() const;
    // Empties the list and fills it from a comma list as it stands in its
    // header (groups and comments allowed): each item's address, and its name
    // with any encoded words left for the caller to decode. An item whose
    // parse fails keeps what it collected (its address in angle brackets),
    // the items after it are read, and then the first failure is raised.
    void SetListText(std::string_view text);

private:
    void CheckIndex(int index) const;
    std::vector<std::unique_ptr<TIdEMailAddressItem>> FItems;
};

// Clears the item and reads into it the first mailbox of a list text as it
// stands in its header (a From header, which names one author but is at
// times written as a list): the first item whose address holds an "@", read
// as SetListText reads it, so that empty items, a group name and the ";"
// after it are no part of it. Words that bare commas cut off in front of it
// ('Doe, John <j@h>') begin its name when it has one before an address in
// angle brackets. A text without such an item is read as one item. A parse
// failure of that item is raised after it has kept what it collected.
void ReadFirstMailbox(TIdEMailAddressItem& item, std::string_view text);
