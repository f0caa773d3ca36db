// Any bytes as one address text and as a list text: only the parse error may
// come out. What parsed without it formats and parses again, without error,
// into the same: the item's text gives back its address and name, and the
// list's text gives back its items one by one with their addresses and names.
// Two things are left out of the header form on purpose and so are not asked
// back: a name equal to the upper-cased address, and an item of a list that
// holds neither a name nor an address.
#include "IdEMailAddress.h"

#include "SysUtils.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct TParsed {
    std::string address;
    std::string name;
    bool operator==(const TParsed&) const = default;
};

// What the header form of an item carries.
TParsed Carried(const TIdEMailAddressItem& item)
{
    if (item.Name() == UpperCase(item.Address()))
        return {item.Address(), ""};
    return {item.Address(), item.Name()};
}

bool ParsesItem(TIdEMailAddressItem& item, std::string_view text)
{
    try {
        item.SetText(text);
        return true;
    } catch (const EIdEmailParseError&) {
        return false;
    }
}

bool ParsesList(TIdEMailAddressList& list, std::string_view text)
{
    try {
        list.SetListText(text);
        return true;
    } catch (const EIdEmailParseError&) {
        return false;
    }
}

void CheckItem(std::string_view text)
{
    TIdEMailAddressItem parsed;
    if (!ParsesItem(parsed, text))
        return;
    TIdEMailAddressItem again;
    if (!ParsesItem(again, parsed.Text()) || Carried(again) != Carried(parsed))
        __builtin_trap();
}

std::vector<TParsed> CarriedItems(const TIdEMailAddressList& list)
{
    std::vector<TParsed> items;
    for (int i = 0; i < list.Count(); ++i)
        items.push_back(Carried(list.Items(i)));
    return items;
}

void CheckList(std::string_view text)
{
    TIdEMailAddressList parsed;
    if (!ParsesList(parsed, text))
        return;
    std::vector<TParsed> expected = CarriedItems(parsed);
    std::erase(expected, TParsed{});
    TIdEMailAddressList again;
    if (!ParsesList(again, parsed.ListText()) || CarriedItems(again) != expected)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckItem(text);
    CheckList(text);
    return 0;
}
