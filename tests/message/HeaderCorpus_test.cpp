// Applies the header block of every real-world message of the shared corpus
// and checks what comes out against the raw lines.
#include "IdEMailAddress.h"
#include "IdGlobal.h"
#include "IdHeaderList.h"
#include "IdMessage.h"
#include "../support/Prerequisite.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>

namespace {

namespace fs = std::filesystem;

// Local time is UTC here, so that dates read as written minus their zone.
const bool UtcZone = [] {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The lambda runs once, during static initialisation and before any test, so every test of the
    // binary sees TZ set to UTC; the bool exists only to give the call a place to run.
    return true;
}();

// The header block as the message reader stores it: every line up to the
// first empty one, without its line end (LF, and a CR before it).
std::vector<std::string> HeaderBlock(const fs::path& path)
{
    // Binary mode keeps the CR in each line so that it can be stripped here. A file that fails to
    // open gives no lines. Example: "Subject: x\r\n\r\nbody" gives the one line "Subject: x". A
    // file with no empty line gives every line.
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            break;
        lines.push_back(line);
    }
    return lines;
}

// A missing corpus directory gives an empty list, which SetUp checks. The sort makes the file
// order, and so the order of traces and failures, the same on every run, since directory_iterator
// has no set order.
std::vector<fs::path> CorpusMessages()
{
    std::vector<fs::path> files;
    if (!fs::is_directory(KV_CORPUS_DIR))
        return files;
    for (const auto& entry : fs::directory_iterator(KV_CORPUS_DIR))
        if (entry.path().extension() == ".eml")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The cast to unsigned char keeps bytes above 127 in the range std::tolower accepts.
std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The first header of that name, unfolded the simple way: its text after the
// colon and each continuation line, each trimmed, joined by one blank.
std::optional<std::string> RawValue(const std::vector<std::string>& lines, const std::string& name)
{
    // The colon in the prefix keeps "Subject" from matching a line such as "Subject-Extra: x", and
    // the lowering makes "SUBJECT:" match.
    const std::string prefix = Lower(name) + ":";
    for (size_t i = 0; i < lines.size(); ++i) {
        if (Lower(lines[i].substr(0, prefix.size())) != prefix)
            continue;
        std::string value = Trim(lines[i].substr(prefix.size()));
        // lines[j][0] is always a real character because HeaderBlock never stores an empty line.
        // Example: {"Subject: a", "\t b"} gives "a b".
        for (size_t j = i + 1; j < lines.size() && (lines[j][0] == ' ' || lines[j][0] == '\t'); ++j)
            value = Trim(value) + " " + Trim(lines[j]);
        return Trim(value);
    }
    return std::nullopt;
}

class HeaderCorpusTest : public testing::Test {
protected:
    void SetUp() override
    {
        FFiles = CorpusMessages();
        KV_REQUIRE(!FFiles.empty(), std::string("no corpus of real messages at ") + KV_CORPUS_DIR);
    }

    std::vector<fs::path> FFiles;
};

// Each file gets a fresh message. Only EIdException and EConvertError are caught and counted, so
// any other exception leaves ApplyHeaderLines and ends the test. SCOPED_TRACE puts the file name
// on each failure.
TEST_F(HeaderCorpusTest, EveryHeaderBlockApplies)
{
    int documented = 0;
    for (const fs::path& file : FFiles) {
        SCOPED_TRACE(file.filename().string());
        TIdMessage message;
        for (const std::string& line : HeaderBlock(file))
            message.HeaderLines().Add(line);
        try {
            message.ApplyHeaderLines();
        } catch (const EIdException& e) {
            ++documented;
            ADD_FAILURE() << "raised " << e.Message();
        } catch (const EConvertError& e) {
            ++documented;
            ADD_FAILURE() << "raised " << e.Message();
        }
    }
    // The mended address and encoded-word handling leaves no documented
    // exception that real messages reach either.
    EXPECT_EQ(documented, 0);
}

// Each field is checked only where the raw value has no "=?", so no encoded word is involved. From
// is checked only where it matches one of the two simple address forms, and Date only where it
// matches the strict form.
TEST_F(HeaderCorpusTest, FieldsAgreeWithRawLines)
{
    // A strict form of a mail date: day, month name, year, time and numeric zone.
    const std::regex strictDate(R"(^(?:[A-Za-z]{3}, *)?(\d{1,2}) ([A-Za-z]{3}) (\d{4}) (\d{2}):(\d{2}):(\d{2}) ([+-])(\d{2})(\d{2})(?: .*)?$)");
    // Group 1 is the address inside the angle brackets. The display name before them may hold no
    // specials, quotes or brackets.
    const std::regex bracketed(R"(^[^<>"(),@]*<([^<>@\s]+@[^<>@\s]+)>$)");
    // The whole value is one address with no blanks, and group 1 is all of it.
    const std::regex bare(R"(^([^<>"(),@\s]+@[^<>"(),@\s]+)$)");
    const char* months[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    int dates = 0;
    int subjects = 0;
    int senders = 0;
    for (const fs::path& file : FFiles) {
        SCOPED_TRACE(file.filename().string());
        std::vector<std::string> lines = HeaderBlock(file);
        TIdMessage message;
        for (const std::string& line : lines)
            message.HeaderLines().Add(line);
        message.ApplyHeaderLines();

        if (auto subject = RawValue(lines, "Subject"); subject && subject->find("=?") == std::string::npos) {
            EXPECT_EQ(message.Subject(), *subject);
            ++subjects;
        }
        if (auto from = RawValue(lines, "From"); from && from->find("=?") == std::string::npos) {
            std::smatch match;
            if (std::regex_match(*from, match, bracketed) || std::regex_match(*from, match, bare)) {
                EXPECT_EQ(message.From().Address(), match[1].str());
                ++senders;
            }
        }
        std::smatch match;
        if (auto date = RawValue(lines, "Date"); date && std::regex_match(*date, match, strictDate)) {
            int month = 0;
            for (int i = 0; i < 12; ++i)
                if (Lower(match[2].str()) == months[i])
                    month = i + 1;
            // The date check ends the loop body, so continue skips only that check for this file.
            if (month == 0)
                continue;
            TDateTime written = EncodeDate(std::stoi(match[3]), month, std::stoi(match[1])) +
                                EncodeTime(std::stoi(match[4]), std::stoi(match[5]), std::stoi(match[6]), 0);
            // Day fractions: the zone in minutes over 1440 minutes a day. Example: "10:00:00
            // +0200" gives 120/1440 of a day, which is subtracted to reach 08:00 UTC. A "-" zone
            // is added instead. The tolerance of 1e-8 of a day is under a millisecond.
            double zone = (std::stoi(match[8]) * 60 + std::stoi(match[9])) / 1440.0;
            TDateTime utc = match[7] == "+" ? written - zone : written + zone;
            EXPECT_NEAR(message.Date(), utc, 1e-8) << *date;
            ++dates;
        }
    }
    // Most of the corpus is plain enough to be checked this way.
    EXPECT_GT(subjects, 150);
    EXPECT_GT(senders, 100);
    EXPECT_GT(dates, 150);
}

// The expected header fields of one named corpus file. extraField names one of the fields
// ExtraField knows, and extraValue is what that field must read.
struct KnownMessage {
    const char* file;
    const char* subject;
    const char* fromName;
    const char* fromAddress;
    const char* recipients;
    TDateTime date;
    const char* extraField;
    const char* extraValue;
};

// A name not listed here returns text that no expected value holds, so a mistyped extraField shows
// up as a failure.
std::string ExtraField(const TIdMessage& message, const std::string& field)
{
    if (field == "MessageId")
        return message.MessageId();
    if (field == "CharSet")
        return message.CharSet();
    if (field == "Sender")
        return message.Sender().Address();
    if (field == "Boundary")
        return message.BoundaryStack().Top();
    return "unknown field " + field;
}

TEST_F(HeaderCorpusTest, KnownMessages)
{
    // The test expects the subject of 113.eml exactly as written, encoded-word text and all, with
    // an empty CharSet.
    const KnownMessage known[] = {
        {"001.eml", "This is a test message", "", "bbb@ddd.com", "bbb@zzz.org",
            EncodeDate(2001, 5, 4) + EncodeTime(18, 5, 44, 0), "MessageId",
            "<15090.61304.110929.45684@aaa.zzz.org>"},
        {"002.eml", "Ppp digest, Vol 1 #2 - 5 msgs", "", "ppp-request@zzz.org", "ppp@zzz.org",
            EncodeDate(2001, 4, 21) + EncodeTime(0, 18, 0, 0), "Boundary",
            "192.168.1.2.889.32614.987812255.500.21814"},
        {"303.eml", "Essai accentu\xe9", "Olivier Berger", "olivier.berger@it-sudparis.eu",
            "olivier.berger@it-sudparis.eu", EncodeDate(2010, 12, 16) + EncodeTime(15, 49, 59, 0), "CharSet",
            "ISO-8859-1"},
        // A Russian subject whose sender split a character across two words.
        {"162.eml",
            "\xD0\x92\xD0\xB0\xD1\x88\xD0\xB5 \xD1\x81\xD0\xBE\xD0\xBE\xD0\xB1\xD1\x89\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5 "
            "\xD0\xBD\xD0\xB5 \xD0\xB4\xD0\xBE\xD1\x81\xD1\x82\xD0\xB0\xD0\xB2\xD0\xBB\xD0\xB5\xD0\xBD\xD0\xBE. "
            "Mail failure.",
            "Mail Delivery System", "Mailer-Daemon@mx183.mail.ru", "noreply@example.com",
            EncodeDate(2012, 11, 7) + EncodeTime(6, 47, 34, 0), "MessageId", "<E1TVzQE-0003uW-ED@mx183.mail.ru>"},
        {"113.eml", "=?US-ASCII?Q?Test_QP_Subject=21?=", "James Hillyerd", "james@hillyerd.com", "greg@inbucket.com",
            EncodeDate(2012, 10, 14) + EncodeTime(23, 9, 1, 0), "CharSet", ""},
    };
    for (const KnownMessage& k : known) {
        SCOPED_TRACE(k.file);
        fs::path path = fs::path(KV_CORPUS_DIR) / k.file;
        // ASSERT_TRUE ends the whole test at the first missing file instead of going on to read an
        // empty header block.
        ASSERT_TRUE(fs::exists(path));
        TIdMessage message;
        for (const std::string& line : HeaderBlock(path))
            message.HeaderLines().Add(line);
        message.ApplyHeaderLines();
        EXPECT_EQ(message.Subject(), k.subject);
        EXPECT_EQ(message.From().Name(), k.fromName);
        EXPECT_EQ(message.From().Address(), k.fromAddress);
        EXPECT_EQ(message.Recipients().ListText(), k.recipients);
        EXPECT_NEAR(message.Date(), k.date, 1e-8);
        EXPECT_EQ(ExtraField(message, k.extraField), k.extraValue);
    }
}

} // namespace
