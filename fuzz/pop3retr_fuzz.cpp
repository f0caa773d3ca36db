// Arbitrary bytes as a POP3 server's answer to TOP or RETR: the client reads
// them from a socket, then the server's end stops sending. The first byte
// chooses the command (TOP, RETR, or RETR of a message that is not decoded).
// The answer is read whole and, when short, one byte per read: both give the
// same message; a failure other than "-ERR" disconnects the client unless the
// session is in step; a successful read stops at the end line (RetrCheck.h).
// Slower than the other targets: fuzz.sh gives it a longer time.
#include "RetrCheck.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const TFetch fetches[] = {TFetch::Top, TFetch::Retr, TFetch::RetrUndecoded};
    const std::string answer(reinterpret_cast<const char*>(data) + 1, size - 1);
    retr_check::CheckFetch(answer, fetches[data[0] % 3], 1024);
    return 0;
}
