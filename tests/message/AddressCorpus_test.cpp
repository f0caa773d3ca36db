// Real messages of the shared corpus: their address headers and subjects
// decode and parse, and a few known ones give the expected names.
#include "IdCoderHeader.h"
#include "IdEMailAddress.h"

#include "SysUtils.h"
#include "../support/Prerequisite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using THeaders = std::vector<std::pair<std::string, std::string>>;

const std::filesystem::path Corpus(KV_CORPUS_DIR);

// The first header block of a raw message as (name, unfolded value) pairs.
THeaders ReadHeaders(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    THeaders headers;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            break;
        if ((line[0] == ' ' || line[0] == '\t') && !headers.empty()) {
            headers.back().second += line;
            continue;
        }
        const size_t colon = line.find(':');
        if (colon != std::string::npos)
            headers.emplace_back(line.substr(0, colon), TrimLeft(line.substr(colon + 1)));
    }
    return headers;
}

std::string HeaderValue(const THeaders& headers, std::string_view name)
{
    for (const auto& [headerName, value] : headers)
        if (SameTextIgnoringCase(headerName, name))
            return value;
    return {};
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
            const std::string decoded = DecodeEncodedWords(value);
            EXPECT_EQ(decoded.find('\0'), std::string::npos) << entry.path();
            if (SameTextIgnoringCase(name, "From")) {
                TIdEMailAddressItem item;
                EXPECT_NO_THROW(item.SetText(decoded)) << entry.path();
                if (decoded.find('@') != std::string::npos) {
                    EXPECT_NE(item.Address().find('@'), std::string::npos) << entry.path() << ": " << decoded;
                }
                senders += item.Address().empty() ? 0 : 1;
            } else if (SameTextIgnoringCase(name, "To") || SameTextIgnoringCase(name, "Cc")) {
                TIdEMailAddressList list;
                EXPECT_NO_THROW(list.SetListText(decoded)) << entry.path();
                recipients += list.Count();
            }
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
    const KnownHeader known[] = {
        {"302.eml", "From", "Fran\xE7ois Boulogne", "boulogne.f@gmail.com"},
        {"206.eml", "From", "David H\xF6hn", "dh@uptime.at"},
        {"258.eml", "From", "Mich\xE8l Alexandre Salim", "salimma1@yahoo.co.uk"},
        {"256.eml", "To", "RPM-List", "rpm-zzzlist@freshrpms.net"},
        {"346.eml", "To", "Nicolas de Peslo\xFC" "an", "nicolas.2p.debian@gmail.com"},
    };
    for (const KnownHeader& k : known) {
        const std::string value = DecodeEncodedWords(HeaderValue(ReadHeaders(Corpus / k.file), k.header));
        TIdEMailAddressList list;
        list.SetListText(value);
        ASSERT_EQ(list.Count(), 1) << k.file << ": " << value;
        EXPECT_EQ(list.Items(0).Name(), k.name) << k.file;
        EXPECT_EQ(list.Items(0).Address(), k.address) << k.file;
    }
    EXPECT_EQ(DecodeEncodedWords(HeaderValue(ReadHeaders(Corpus / "303.eml"), "Subject")), "Essai accentu\xE9");
}

} // namespace
