// Any bytes as one address text and as a list text: only the parse error may
// come out. What parsed without it formats and parses again, without error,
// into the same: the item's text gives back its name and its address as the
// header form writes it, and the list's text gives back its items one by one
// likewise. An address whose local part needed quotes comes back with them,
// as read from the header; from then on it comes back exactly. Two things are
// left out of the header form on purpose and so are not asked back: a name
// equal to the upper-cased address, and an item of a list that holds neither
// a name nor an address.
#include "IdEMailAddress.h"

#include "SysUtils.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

struct TParsed {
    std::string address;
    std::string name;
    bool operator==(const TParsed&) const = default;
};

// What the header form of an item carries: its address as it stands, or as
// the header form writes it, without the angle brackets that a name calls
// for.
enum class TAddressForm { AsStored, AsWritten };

std::string WrittenAddress(const TIdEMailAddressItem& item)
{
    std::string text = item.AddressText();
    if (text.size() >= 2 && text.front() == '<' && text.back() == '>')
        return text.substr(1, text.size() - 2);
    return text;
}

TParsed Carried(const TIdEMailAddressItem& item, TAddressForm form)
{
    std::string address = form == TAddressForm::AsStored ? item.Address() : WrittenAddress(item);
    if (item.Name() == UpperCase(item.Address()))
        return {std::move(address), ""};
    return {std::move(address), item.Name()};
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
    if (!ParsesItem(again, parsed.Text())
        || Carried(again, TAddressForm::AsWritten) != Carried(parsed, TAddressForm::AsWritten))
        __builtin_trap();
    TIdEMailAddressItem third;
    if (!ParsesItem(third, again.Text())
        || Carried(third, TAddressForm::AsStored) != Carried(again, TAddressForm::AsStored))
        __builtin_trap();
}

std::vector<TParsed> CarriedItems(const TIdEMailAddressList& list, TAddressForm form)
{
    std::vector<TParsed> items;
    for (int i = 0; i < list.Count(); ++i)
        items.push_back(Carried(list.Items(i), form));
    return items;
}

// The items of the list that hold something, in the given form.
std::vector<TParsed> KeptItems(const TIdEMailAddressList& list, TAddressForm form)
{
    std::vector<TParsed> items;
    for (int i = 0; i < list.Count(); ++i)
        if (Carried(list.Items(i), TAddressForm::AsStored) != TParsed{})
            items.push_back(Carried(list.Items(i), form));
    return items;
}

void CheckList(std::string_view text)
{
    TIdEMailAddressList parsed;
    if (!ParsesList(parsed, text))
        return;
    TIdEMailAddressList again;
    if (!ParsesList(again, parsed.ListText())
        || CarriedItems(again, TAddressForm::AsWritten) != KeptItems(parsed, TAddressForm::AsWritten))
        __builtin_trap();
    TIdEMailAddressList third;
    if (!ParsesList(third, again.ListText())
        || CarriedItems(third, TAddressForm::AsStored) != KeptItems(again, TAddressForm::AsStored))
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
