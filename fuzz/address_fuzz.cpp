// Any bytes as one address text and as a list text: only the parse error may
// come out, and formatting what was parsed raises nothing. (That the formatted
// text parses back into the same addresses does not hold yet: an address
// with blanks or commas is written as "<>", a word without "@" as nothing,
// and blanks inside an address are quoted differently on each round.)
#include "IdEMailAddress.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    TIdEMailAddressItem item;
    try {
        item.SetText(text);
    } catch (const EIdEmailParseError&) {
    }
    static_cast<void>(item.Text());

    TIdEMailAddressList list;
    try {
        list.SetListText(text);
    } catch (const EIdEmailParseError&) {
    }
    static_cast<void>(list.ListText());
    return 0;
}
