// Writing text and text lines to a stream. The mail code reaches these through
// unit IdStream; they live here because the connection's line capture writes
// into stream targets with the same line writer.
#pragma once

#include "Classes.h"

#include <string_view>

// All bytes of the text; an empty text writes nothing.
void WriteStreamText(TStream& stream, std::string_view text);
// The text followed by CR LF; an empty text writes CR LF alone.
void WriteStreamLine(TStream& stream, std::string_view text);
