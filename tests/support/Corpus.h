// The collection of real-world messages beside the project: its manifest
// read into records, the messages' bytes, and how a POP3 server sends them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// A leaf part as an independent parser decoded it.
struct CorpusLeaf {
    std::string FileName; // empty for parts without a file name
    std::string ContentType;
    std::string Sha256; // of the decoded bytes, lower-case hexadecimal
    std::uint64_t Length = 0;
};

struct CorpusMessage {
    std::string File; // name inside the corpus folder, such as "007.eml"
    std::string Package;
    std::string Licence;
    bool WellFormed = true;
    std::vector<CorpusLeaf> Leaves;
};

class Corpus {
public:
    // Whether dir holds a manifest, so that tests can skip without one.
    static bool Exists(const std::filesystem::path& dir);
    // Reads dir/manifest.tsv. Raises std::runtime_error when it is missing or malformed.
    explicit Corpus(std::filesystem::path dir);

    const std::vector<CorpusMessage>& Messages() const { return FMessages; }
    // The entry of a file name; raises std::out_of_range when there is none.
    const CorpusMessage& Find(std::string_view file) const;
    std::filesystem::path PathOf(const CorpusMessage& message) const { return FDir / message.File; }
    // The message's bytes exactly as stored.
    std::string Load(const CorpusMessage& message) const;

private:
    std::filesystem::path FDir;
    std::vector<CorpusMessage> FMessages;
};

// A file's bytes; raises std::runtime_error when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);

// A message as a POP3 server sends it after "+OK" to RETR: every line ended
// by CR LF (a missing last line end added), a line beginning with "." given one
// more "." in front, and the closing line ".". (Dovecot differs in one point:
// it leaves a "." at the start of the message's very first line unstuffed.)
std::string ServeAsPop3(std::string_view message);
// The same for the answer to TOP n 0: the header lines and the empty line after them.
std::string ServeHeaderAsPop3(std::string_view message);
// The size a server reports for the message: its bytes with CR LF line ends,
// without the line end a server adds after an unended last line.
std::size_t Pop3Size(std::string_view message);
