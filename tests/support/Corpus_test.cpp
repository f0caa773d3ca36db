/*
 * Checks the POP3 framing helpers against a table of small messages, the digest helpers against
 * known vectors, and the Corpus reader against the folder named by KV_CORPUS_DIR. The corpus tests
 * depend on its content: more than a hundred rows and particular entries for 001.eml, 007.eml and
 * 016.eml.
 */
#include "Corpus.h"
#include "Digest.h"
#include "Prerequisite.h"

#include <gtest/gtest.h>

namespace {

// One message and what each helper must give for it: whole is the RETR answer, header the TOP n 0
// answer, size what Pop3Size reports.
struct ServeCase {
    const char* name;
    std::string message;
    std::string whole;
    std::string header;
    std::size_t size;
};

const ServeCase kServeCases[] = {
    {"plain", "Subject: a\n\nbody\n", "Subject: a\r\n\r\nbody\r\n.\r\n", "Subject: a\r\n\r\n.\r\n", 20},
    {"dots", "S: a\n\n.\n..x\n.y\n", "S: a\r\n\r\n..\r\n...x\r\n..y\r\n.\r\n", "S: a\r\n\r\n.\r\n", 20},
    {"dotted header", ".X: 1\n\nb\n", "..X: 1\r\n\r\nb\r\n.\r\n", "..X: 1\r\n\r\n.\r\n", 12},
    {"no last line end", "S: a\n\nbody", "S: a\r\n\r\nbody\r\n.\r\n", "S: a\r\n\r\n.\r\n", 12},
    {"already CR LF", "S: a\r\n\r\nb\r\n", "S: a\r\n\r\nb\r\n.\r\n", "S: a\r\n\r\n.\r\n", 11},
    {"stray CR kept", "S: a\rb\n\nc\n", "S: a\rb\r\n\r\nc\r\n.\r\n", "S: a\rb\r\n\r\n.\r\n", 13},
    {"header only", "S: a\nT: b\n", "S: a\r\nT: b\r\n.\r\n", "S: a\r\nT: b\r\n.\r\n", 12},
    {"empty", "", ".\r\n", ".\r\n", 0},
};

TEST(ServeAsPop3Test, FramesMessagesAsAServerSendsThem)
{
    for (const ServeCase& c : kServeCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ServeAsPop3(c.message), c.whole);
        EXPECT_EQ(ServeHeaderAsPop3(c.message), c.header);
        EXPECT_EQ(Pop3Size(c.message), c.size);
    }
}

TEST(DigestTest, KnownVectors)
{
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // The APOP example of RFC 1939.
    EXPECT_EQ(Md5Hex("<1896.697170952@dbc.mtview.ca.us>tanstaaf"), "c4c9334bac560ecc979e58001b3e22fb");
}

class CorpusTest : public testing::Test {
protected:
    void SetUp() override
    {
        KV_REQUIRE(Corpus::Exists(KV_CORPUS_DIR), std::string("no message corpus at ") + KV_CORPUS_DIR);
    }
};

TEST_F(CorpusTest, ReadsEveryRowOfTheManifest)
{
    const Corpus corpus(KV_CORPUS_DIR);
    ASSERT_GT(corpus.Messages().size(), 100u);
    for (const CorpusMessage& message : corpus.Messages()) {
        SCOPED_TRACE(message.File);
        EXPECT_TRUE(std::filesystem::is_regular_file(corpus.PathOf(message)));
        EXPECT_FALSE(message.Package.empty());
        for (const CorpusLeaf& leaf : message.Leaves) {
            // A SHA-256 digest is 32 bytes, written as two hexadecimal characters each.
            EXPECT_EQ(leaf.Sha256.size(), 64u);
            EXPECT_NE(leaf.ContentType.find('/'), std::string::npos);
        }
    }
}

TEST_F(CorpusTest, ParsesLeavesWithAndWithoutFileNames)
{
    const Corpus corpus(KV_CORPUS_DIR);
    const CorpusMessage& message = corpus.Find("007.eml");
    EXPECT_TRUE(message.WellFormed);
    ASSERT_EQ(message.Leaves.size(), 2u);
    EXPECT_EQ(message.Leaves[0].FileName, "");
    EXPECT_EQ(message.Leaves[0].ContentType, "text/plain");
    EXPECT_EQ(message.Leaves[0].Length, 36u);
    EXPECT_EQ(message.Leaves[1].FileName, "dingusfish.gif");
    EXPECT_EQ(message.Leaves[1].ContentType, "image/gif");
    EXPECT_EQ(message.Leaves[1].Sha256, "354288075c6cd6c6a99180ef60b99f599b4e3d6c28bd67c29adc736079e52a84");
    EXPECT_EQ(message.Leaves[1].Length, 3512u);
    // 016.eml is a row whose well-formed field is "no".
    EXPECT_FALSE(corpus.Find("016.eml").WellFormed);
    EXPECT_THROW(corpus.Find("missing.eml"), std::out_of_range);
}

TEST_F(CorpusTest, LoadsTheStoredBytes)
{
    const Corpus corpus(KV_CORPUS_DIR);
    const CorpusMessage& message = corpus.Find("001.eml");
    const std::string bytes = corpus.Load(message);
    EXPECT_EQ(bytes.size(), std::filesystem::file_size(corpus.PathOf(message)));
    // An equal size shows Load returns the file's bytes untranslated; 001.eml holds no CR LF pair,
    // so Load has added none.
    EXPECT_EQ(bytes.find("\r\n"), std::string::npos);
}

TEST(CorpusMissingTest, RaisesWithoutAManifest)
{
    EXPECT_FALSE(Corpus::Exists("/nonexistent"));
    EXPECT_THROW(Corpus("/nonexistent"), std::runtime_error);
}

} // namespace
