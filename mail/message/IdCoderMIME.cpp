#include "IdCoderMIME.h"

// Built by the compiler, so that a decoder made during start-up finds it ready.
constinit const TIdDecodeTable Base64DecodeTable = [] {
    TIdDecodeTable table{};
    TIdDecoder4to3::BuildDecodeTable(Base64CodingTable, table);
    return table;
}();
