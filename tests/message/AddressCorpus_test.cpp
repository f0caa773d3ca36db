// Real messages of the shared corpus: their address headers and subjects
// decode and parse, and a few known ones give the expected names.
#include "IdCoderHeader.h"
#include "IdEMailAddress.h"
#include "IdHeaderList.h"
#include "IdMessage.h"

#include "SysUtils.h"
#include "../support/Prerequisite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using THeaders = std::vector<std::pair<std::string, std::string>>;

// The folder comes from KV_CORPUS_DIR; both tests check it with KV_REQUIRE before reading any
// file.
const std::filesystem::path Corpus(KV_CORPUS_DIR);

// The first header block of a raw message as (name, unfolded value) pairs.
THeaders ReadHeaders(const std::filesystem::path& file)
{
    // The file is opened in binary mode so CR bytes reach the loop, which strips them itself.
    std::ifstream in(file, std::ios::binary);
    THeaders headers;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The first empty line ends the header block, so the body is never read.
        if (line.empty())
            break;
        // A continuation line is appended with its leading blank kept, e.g. "Subject: a" then " b"
        // gives "a b". A blank-led line before any header falls through to the colon search
        // instead.
        if ((line[0] == ' ' || line[0] == '\t') && !headers.empty()) {
            headers.back().second += line;
            continue;
        }
        const size_t colon = line.find(':');
        // Lines without a colon are dropped. Only the value is left-trimmed, so "Subject :" yields
        // the name "Subject ".
        if (colon != std::string::npos)
            headers.emplace_back(line.substr(0, colon), TrimLeft(line.substr(colon + 1)));
    }
    return headers;
}

std::string HeaderValue(const THeaders& headers, std::string_view name)
{
    // The first match wins, ignoring case. An absent header and an empty value both give an empty
    // string.
    for (const auto& [headerName, value] : headers)
        if (SameTextIgnoringCase(headerName, name))
            return value;
    return {};
}

// A message holding one header line, with its fields filled from it.
std::unique_ptr<TIdMessage> Applied(const std::string& name, const std::string& value)
{
    // The message holds only this one line, so its fields come from that line alone.
    auto message = std::make_unique<TIdMessage>();
    message->HeaderLines().Add(name + ": " + value);
    message->ApplyHeaderLines();
    return message;
}

TEST(AddressCorpusTest, AddressHeadersOfRealMessagesParse)
{
    KV_REQUIRE(std::filesystem::is_directory(Corpus), "no corpus at " + Corpus.string());
    int files = 0;
    int senders = 0;
    int recipients = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Corpus)) {
        if (entry.path().extension() != ".eml")
            continue;
        ++files;
        for (const auto& [name, value] : ReadHeaders(entry.path())) {
            // Every header value, not only the address headers, must decode without producing a
            // NUL byte.
            EXPECT_EQ(DecodeEncodedWords(value).find('\0'), std::string::npos) << entry.path();
            const bool from = SameTextIgnoringCase(name, "From");
            if (!from && !SameTextIgnoringCase(name, "To") && !SameTextIgnoringCase(name, "Cc"))
                continue;
            // Lists are split as they stand, before their names are decoded.
            TIdEMailAddressList list;
            // To and Cc lines are only counted after this parse.
            EXPECT_NO_THROW(list.SetListText(value)) << entry.path();
            if (!from) {
                recipients += list.Count();
                continue;
            }
            const std::unique_ptr<TIdMessage> message = Applied(name, value);
            const std::string& address = message->From().Address();
            // A raw From that holds '@' must give an address that holds '@', so a parse that keeps
            // only a display name fails here.
            if (value.find('@') != std::string::npos) {
                EXPECT_NE(address.find('@'), std::string::npos) << entry.path() << ": " << value;
            }
            senders += address.empty() ? 0 : 1;
        }
    }
    // Pinned counts: an address lost or split in two shows here. Recipients
    // without a domain count too (a local "eryq" among full addresses).
    EXPECT_EQ(files, 219);
    EXPECT_EQ(senders, 205);
    EXPECT_EQ(recipients, 408);
}

struct KnownHeader {
    const char* file;
    const char* header;
    const char* name;
    const char* address;
};

TEST(AddressCorpusTest, KnownEncodedNames)
{
    KV_REQUIRE(std::filesystem::is_directory(Corpus), "no corpus at " + Corpus.string());
    // Each entry holds the file, the header, the expected decoded name (as escaped single bytes)
    // and the address.
    const KnownHeader known[] = {
        {"302.eml", "From", "Fran\xE7ois Boulogne", "boulogne.f@gmail.com"},
        {"206.eml", "From", "David H\xF6hn", "dh@uptime.at"},
        {"258.eml", "From", "Mich\xE8l Alexandre Salim", "salimma1@yahoo.co.uk"},
        {"256.eml", "To", "RPM-List", "rpm-zzzlist@freshrpms.net"},
        {"346.eml", "To", "Nicolas de Peslo\xFC" "an", "nicolas.2p.debian@gmail.com"},
    };
    for (const KnownHeader& k : known) {
        const std::string value = HeaderValue(ReadHeaders(Corpus / k.file), k.header);
        const std::unique_ptr<TIdMessage> message = Applied(k.header, value);
        const bool to = std::string_view(k.header) == "To";
        if (to) {
            // ASSERT ends the test here, so Items(0) is never read from an empty list.
            ASSERT_EQ(message->Recipients().Count(), 1) << k.file << ": " << value;
        }
        const TIdEMailAddressItem& item = to ? message->Recipients().Items(0) : message->From();
        EXPECT_EQ(item.Name(), k.name) << k.file;
        EXPECT_EQ(item.Address(), k.address) << k.file;
    }
    EXPECT_EQ(DecodeEncodedWords(HeaderValue(ReadHeaders(Corpus / "303.eml"), "Subject")), "Essai accentu\xE9");
}

} // namespace
