// The layout settings file: its integers, its defaults, and a file written
// and read back.
#include "LayoutFile.h"
#include "ExceptionMessage.h"
#include "SysUtils.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <ostream>
#include <string>

namespace {

// A text of the layout file and the integer it should read as.
struct IntegerCase {
    const char* Name;
    QString Text;
    int Expected;
};
void PrintTo(const IntegerCase& row, std::ostream* out) { *out << row.Name; }

class LayoutIntegerTest : public testing::TestWithParam<IntegerCase> {};

TEST_P(LayoutIntegerTest, Reads)
{
    // -7 is no case's own value, so getting it back shows that the text was refused and the
    // default was used.
    EXPECT_EQ(LayoutInteger(GetParam().Text, -7), GetParam().Expected);
}

// Decimal and hexadecimal are both read, the latter after 0x, 0X or $. A sign goes before the
// prefix, never after it. INT_MIN is read, but 2147483648, one past INT_MAX, falls back. Blanks
// are allowed around a number, not inside it.
INSTANTIATE_TEST_SUITE_P(Values, LayoutIntegerTest,
    testing::Values(IntegerCase{"Decimal", "30", 30}, IntegerCase{"Blanks", " 12 ", 12},
        IntegerCase{"PlusSign", "+7", 7}, IntegerCase{"Negative", "-20", -20},
        IntegerCase{"HexAfter0x", "0x40", 64}, IntegerCase{"HexAfter0X", "0X1f", 31},
        IntegerCase{"HexAfterDollar", "$40", 64}, IntegerCase{"HexAfterDollarInCapitals", "$FF", 255},
        IntegerCase{"NegativeHexAfterDollar", "-$10", -16}, IntegerCase{"SmallestInteger", "-2147483648", INT_MIN},
        IntegerCase{"LargestInteger", "$7fffffff", INT_MAX}, IntegerCase{"BeyondTheIntegers", "2147483648", -7},
        IntegerCase{"Word", "wide", -7}, IntegerCase{"Empty", "", -7}, IntegerCase{"DollarAlone", "$", -7},
        IntegerCase{"SignAfterThePrefix", "0x-5", -7}, IntegerCase{"BlankInside", "1 2", -7},
        IntegerCase{"DecimalFraction", "1.5", -7}),
    [](const testing::TestParamInfo<IntegerCase>& row) { return std::string(row.param.Name); });

// Each test gets its own folder, and the settings file's path lies inside it.
class LayoutFileTest : public testing::Test {
protected:
    std::string Path() const { return (FFolder / "korvendo.ini").string(); }
    TTestFolder FFolder{"kv-layout-"};
};

TEST_F(LayoutFileTest, MissingFileGivesTheDefaults)
{
    // The defaults, in the field order shown by the key lines below: top, left, height, width,
    // vertical, horizontal.
    EXPECT_EQ(ReadLayoutFile(Path()), (TLayout{20, 20, 450, 580, 185, 105}));
}

TEST_F(LayoutFileTest, EachKeyThatIsNoIntegerGivesItsDefault)
{
    WriteFile(Path(), "[POSITION]\nTOP=0x40\nLEFT=$1E\n[SIZE]\nHEIGHT=500\nWIDTH=\n[SPLIT]\nVERTICAL=wide\n");
    // Each key falls back on its own: TOP 0x40 gives 64 and LEFT $1E gives 30, while the empty
    // WIDTH, the word in VERTICAL and the missing HORIZONTAL take their defaults.
    EXPECT_EQ(ReadLayoutFile(Path()), (TLayout{64, 30, 500, 580, 185, 105}));
}

TEST_F(LayoutFileTest, WrittenLayoutIsReadBack)
{
    const TLayout layout{-5, 40, 480, 640, 200, 150};
    WriteLayoutFile(Path(), layout);
    EXPECT_EQ(ReadLayoutFile(Path()), layout);
    const std::string text = ReadFile(Path());
    for (const char* line : {"[POSITION]", "TOP=-5", "LEFT=40", "[SIZE]", "HEIGHT=480", "WIDTH=640", "[SPLIT]",
             "VERTICAL=200", "HORIZONTAL=150"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(LayoutFileTest, AFileThatCannotBeWrittenRaises)
{
    // A directory stands where the file should be, so the write fails, and the error names the
    // path.
    std::filesystem::create_directories(FFolder / "korvendo.ini" / "blocked");
    EXPECT_EQ(MessageOf<EInOutError>([&] { WriteLayoutFile(Path(), TLayout{}); }), "Unable to write to " + Path());
}

} // namespace
