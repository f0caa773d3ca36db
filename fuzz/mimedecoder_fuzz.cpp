// Any bytes as a message that a server sends after "+OK" to RETR and ends
// with the end line: its header block sets the boundary and the transfer
// encoding, its body goes through the recognisers and decoders of the message
// reader. Reading either succeeds or raises one of the system's exceptions;
// read whole and one byte per read it gives the same message; a failure
// disconnects the client unless the session is in step; and the reading stops
// at the end line, before the next reply (RetrCheck.h).
#include "RetrCheck.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string answer = "+OK\r\n";
    answer.append(reinterpret_cast<const char*>(data), size);
    answer += "\r\n.\r\n+OK next\r\n";
    retr_check::CheckFetch(answer, TFetch::Retr, 1024);
    return 0;
}
