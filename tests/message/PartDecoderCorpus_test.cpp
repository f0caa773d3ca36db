// Reads every real-world message of the shared corpus, as a server sends it,
// through the part decoders: none may fail with anything but the system's
// exceptions, and in well-formed messages every base64 attachment must come
// out as one of the parts an independent parser found.
#include "Corpus.h"
#include "Digest.h"
#include "IdMessage.h"
#include "PartDecoderTestSupport.h"
#include "../support/Prerequisite.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace {

std::string WithLfLineEnds(const std::string& data)
{
    std::string result;
    result.reserve(data.size());
    for (size_t i = 0; i < data.size(); ++i)
        if (!(data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n'))
            result += data[i];
    return result;
}

// A leaf that a mail program shows as an attachment: one with a file name,
// or one that is no text.
bool IsAttachmentLeaf(const CorpusLeaf& leaf)
{
    return !leaf.FileName.empty() || !leaf.ContentType.starts_with("text/");
}

// The attachments of well-formed messages that the reader does not give as
// attachments with the manifest's bytes today, each as "file name-or-type
// length": the parts of messages forwarded whole (message/rfc822 parts are
// read as text, their inner parts with them), an inline text part with a
// file name, which stays text, and the empty body of a message that is
// itself the attachment. Pinned, so that a change either way shows.
const std::multiset<std::string> NotReadAsAttachments = {"131.eml calendar.ics 0", "176.eml ATT00055.txt 20",
    "177.eml ATT00055.txt 20", "276.eml smime.p7s 1083", "356.eml 0001-test-fixups.patch 1910"};

std::string LeafKey(const CorpusMessage& entry, const CorpusLeaf& leaf)
{
    return entry.File + " " + (leaf.FileName.empty() ? leaf.ContentType : leaf.FileName) + " "
        + std::to_string(leaf.Length);
}

// The boundaries that the multipart Content-Type headers of the message and
// its parts declare, upper-cased.
std::set<std::string> DeclaredBoundaries(const std::string& data)
{
    static const std::regex multipart(R"(^content-type:[ \t]*multipart/)", std::regex::icase);
    static const std::regex parameter(R"(boundary[ \t]*=[ \t]*"?([^";\r\n]+))", std::regex::icase);
    std::set<std::string> boundaries;
    const auto addFrom = [&](const std::string& header) {
        std::smatch match;
        if (std::regex_search(header, multipart) && std::regex_search(header, match, parameter))
            boundaries.insert(UpperCase(TrimmedView(match[1].str())));
    };
    // Each line joined with the continuation lines after it.
    std::string header;
    size_t start = 0;
    while (start < data.size()) {
        size_t end = data.find('\n', start);
        if (end == std::string::npos)
            end = data.size();
        const std::string line = data.substr(start, end - start);
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            header += line;
        } else {
            addFrom(header);
            header = line;
        }
        start = end + 1;
    }
    addFrom(header);
    return boundaries;
}

// Body lines that are a delimiter or closing line of a declared boundary.
int BoundaryLinesIn(const TStringList& body, const std::set<std::string>& boundaries)
{
    int count = 0;
    for (const std::string& line : body) {
        std::string_view rest = TrimmedRightView(line);
        if (!rest.starts_with("--"))
            continue;
        rest.remove_prefix(2);
        const bool delimiter = boundaries.contains(UpperCase(rest));
        const bool closing = rest.ends_with("--") && boundaries.contains(UpperCase(rest.substr(0, rest.size() - 2)));
        count += delimiter || closing ? 1 : 0;
    }
    return count;
}

TEST(PartDecoderCorpus, EveryMessageIsReadAndAttachmentsMatchBothWays)
{
    KV_REQUIRE(Corpus::Exists(KV_CORPUS_DIR), std::string("no corpus at ") + KV_CORPUS_DIR);
    const Corpus corpus(KV_CORPUS_DIR);
    int read = 0;
    int compared = 0;
    int found = 0;
    int boundaryLines = 0;
    std::multiset<std::string> notRead;
    for (const CorpusMessage& entry : corpus.Messages()) {
        SCOPED_TRACE(entry.File);
        TIdMessage message;
        std::vector<TReadPart> parts;
        try {
            parts = ReadMessageText(message, ServeAsPop3(corpus.Load(entry)));
        } catch (const Exception& error) {
            // A documented failure, and only for a message marked malformed.
            EXPECT_FALSE(entry.WellFormed) << error.Message();
            continue;
        }
        ++read;
        if (!entry.WellFormed)
            continue;
        boundaryLines += BoundaryLinesIn(message.Body(), DeclaredBoundaries(corpus.Load(entry)));
        std::multiset<std::pair<std::string, std::uint64_t>> leaves;
        for (const CorpusLeaf& leaf : entry.Leaves)
            leaves.emplace(leaf.Sha256, leaf.Length);
        std::multiset<std::pair<std::string, std::uint64_t>> attachments;
        for (const TReadPart& part : parts) {
            if (part.Kind != TIdPartKind::pkAttachment)
                continue;
            attachments.emplace(Sha256Hex(part.Data), part.Data.size());
            // A part sent as lines arrives with the CR LF line ends of POP3;
            // the manifest took it from the stored message, with LF alone.
            const std::string stored = WithLfLineEnds(part.Data);
            attachments.emplace(Sha256Hex(stored), stored.size());
            if (!SameTextIgnoringCase(part.ContentTransfer, "base64"))
                continue;
            EXPECT_TRUE(leaves.contains({Sha256Hex(part.Data), part.Data.size()})) << part.FileName;
            ++compared;
        }
        // The other way: every attachment the manifest names came out whole.
        for (const CorpusLeaf& leaf : entry.Leaves) {
            if (!IsAttachmentLeaf(leaf))
                continue;
            if (attachments.contains({leaf.Sha256, leaf.Length}))
                ++found;
            else
                notRead.insert(LeafKey(entry, leaf));
        }
    }
    EXPECT_EQ(read, 219);
    EXPECT_EQ(compared, 44);
    EXPECT_EQ(found, 73);
    EXPECT_EQ(notRead, NotReadAsAttachments);
    // Delimiter and closing lines are structure, never body text.
    EXPECT_EQ(boundaryLines, 0);
    std::cout << read << " of " << corpus.Messages().size() << " messages read, " << compared
              << " base64 attachments compared, " << found << " attachments of the manifest found\n";
}

} // namespace
