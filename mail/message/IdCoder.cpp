/*
 * Wraps the text in a read stream so that the stream encoder takes all its bytes.
 */
#include "IdCoder.h"

#include "IdReadMemoryStream.h"

std::string TIdEncoder::EncodeTextBytes(std::string_view text)
{
    TIdReadMemoryStream source(text);
    return EncodeFromStream(source, AllBytes);
}
