// Text lines on streams: reading one line from any stream (from a connection
// through the connection's own line read), and writing texts and lines.
#pragma once

#include "Classes.h"
#include "IdException.h"
#include "StreamText.h" // WriteStreamText, WriteStreamLine

#include <string>

// "End of stream: <class name> at <position>".
class EIdEndOfStream : public EIdException {
public:
    using EIdException::EIdException;
};

// The next line without its line end (LF, CR, or CR LF). From a TIdTCPStream
// it is the connection's ReceiveLine with LF, the connection's time-out and
// maxLength passed on. From any other stream: at most maxLength bytes (-1: no
// limit), the rest of a longer line being left for the next call; at the end
// an empty text, or EIdEndOfStream with raiseAtEnd.
std::string ReadStreamLine(TStream& stream, int maxLength = -1, bool raiseAtEnd = false);

// Whether a stream has no byte left to read. A connection never has: it
// raises when the peer closes it.
bool AtStreamEnd(TStream& stream);

// The number of bytes before the first line end of the buffer. When there is
// one, found becomes true and count the bytes up to and including it; a CR
// that is the last byte counts alone, the caller looks past the buffer.
// Without one the result is count, and count and found stay as they were.
int FindLineEnd(const char* buffer, int& count, bool& found);
