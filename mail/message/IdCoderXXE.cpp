/*
 * Fills the xxencode decode table from its alphabet at compile time.
 */
#include "IdCoderXXE.h"

constinit const TIdDecodeTable XXEDecodeTable = [] {
    TIdDecodeTable table{};
    TIdDecoder4to3::BuildDecodeTable(XXECodingTable, table);
    return table;
}();
