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

#include <set>
#include <string>

namespace {

TEST(PartDecoderCorpus, EveryMessageIsReadAndBase64AttachmentsMatch)
{
    KV_REQUIRE(Corpus::Exists(KV_CORPUS_DIR), std::string("no corpus at ") + KV_CORPUS_DIR);
    const Corpus corpus(KV_CORPUS_DIR);
    int read = 0;
    int compared = 0;
    for (const CorpusMessage& entry : corpus.Messages()) {
        SCOPED_TRACE(entry.File);
        TIdMessage message;
        std::vector<TReadPart> parts;
        try {
            parts = ReadMessageText(message, ServeAsPop3(corpus.Load(entry)));
        } catch (const Exception& error) {
            EXPECT_FALSE(entry.WellFormed) << error.Message();
            continue;
        }
        ++read;
        if (!entry.WellFormed)
            continue;
        std::set<std::pair<std::string, std::uint64_t>> leaves;
        for (const CorpusLeaf& leaf : entry.Leaves)
            leaves.emplace(leaf.Sha256, leaf.Length);
        for (const TReadPart& part : parts) {
            if (part.Kind != TIdPartKind::pkAttachment || !SameTextIgnoringCase(part.ContentTransfer, "base64"))
                continue;
            EXPECT_TRUE(leaves.contains({Sha256Hex(part.Data), part.Data.size()})) << part.FileName;
            ++compared;
        }
    }
    EXPECT_GT(read, 0);
    EXPECT_GT(compared, 0);
    std::cout << read << " of " << corpus.Messages().size() << " messages read, " << compared
              << " base64 attachments compared\n";
}

} // namespace
