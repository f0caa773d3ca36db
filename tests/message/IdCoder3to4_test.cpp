/*
 * Checks that the 4-to-3 decoders map each character of a 64-character alphabet to its position
 * and every other byte to NotInAlphabet, both in tables built at run time and in the prebuilt
 * MIME, UUE and XXE tables. It also checks that the MIME encoder and decoder invert each other on
 * one group of three bytes and four characters.
 */
#include "IdCoder3to4.h"

#include "IdCoderMIME.h"
#include "IdCoderUUE.h"
#include "IdCoderXXE.h"

#include <gtest/gtest.h>

namespace {

TEST(BuildDecodeTableTest, PositionsOfTheAlphabetAndNothingElse)
{
    // The table starts value-initialised, so BuildDecodeTable has to write NotInAlphabet itself
    // into every slot it does not fill from the alphabet.
    TIdDecodeTable table{};
    TIdDecoder4to3::BuildDecodeTable("ab", table);
    EXPECT_EQ(table['a'], 0);
    EXPECT_EQ(table['b'], 1);
    for (int code = 0; code < 256; ++code) {
        if (code != 'a' && code != 'b') {
            EXPECT_EQ(table[static_cast<size_t>(code)], NotInAlphabet) << code;
        }
    }
}

TEST(BuildDecodeTableTest, UnitTablesMatchTheirAlphabets)
{
    const std::pair<std::string_view, const TIdDecodeTable*> units[] = {
        {Base64CodingTable, &Base64DecodeTable}, {UUECodingTable, &UUEDecodeTable}, {XXECodingTable, &XXEDecodeTable}};
    for (const auto& [alphabet, table] : units) {
        ASSERT_EQ(alphabet.size(), 64u);
        int members = 0;
        for (int code = 0; code < 256; ++code) {
            // Casting the loop code to char lets find also test bytes above 127, and the position
            // found is the value the table must hold.
            const size_t position = alphabet.find(static_cast<char>(code));
            if (position == std::string_view::npos) {
                EXPECT_EQ((*table)[static_cast<size_t>(code)], NotInAlphabet) << alphabet << " " << code;
            } else {
                EXPECT_EQ((*table)[static_cast<size_t>(code)], position) << alphabet << " " << code;
                ++members;
            }
        }
        EXPECT_EQ(members, 64) << alphabet;
        EXPECT_EQ(alphabet.find('~'), std::string_view::npos);
    }
}

TEST(GroupTest, DecodeGroupAndEncodeGroupAreInverse)
{
    TIdDecoderMIME decoder;
    TIdEncoderMIME encoder;
    // 0 and 0xFFFFFF give all-zero and all-one bits; 0x123456 splits by the shifts and the uint8_t
    // truncation into 0x12, 0x34 and 0x56.
    for (int value : {0, 1, 0x123456, 0xABCDEF, 0xFFFFFF}) {
        const auto b1 = static_cast<std::uint8_t>(value >> 16);
        const auto b2 = static_cast<std::uint8_t>(value >> 8);
        const auto b3 = static_cast<std::uint8_t>(value);
        const auto characters = encoder.EncodeGroup(b1, b2, b3);
        const auto bytes = decoder.DecodeGroup(characters.data());
        EXPECT_EQ(bytes, (std::array<std::uint8_t, 3>{b1, b2, b3})) << value;
    }
    EXPECT_EQ(decoder.DecodeGroup("QUJD"), (std::array<std::uint8_t, 3>{'A', 'B', 'C'}));
    // The fill character plays no part in the group's bytes.
    EXPECT_EQ(decoder.DecodeGroup("QQ=="), decoder.DecodeGroup("QQ\x80\xFF"));
}

} // namespace
