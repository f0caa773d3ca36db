// Any bytes as a header text: decoding never fails, never grows the text and
// leaves no NUL byte; the Shift-JIS conversion never grows its input either.
#include "IdCoderHeader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::string decoded = DecodeEncodedWords(text);
    if (decoded.size() > text.size() || decoded.find('\0') != std::string::npos)
        __builtin_trap();
    if (JisToShiftJis(text).size() > text.size())
        __builtin_trap();
    return 0;
}
