/*
 * Reads the corpus manifest into CorpusMessage records and frames message bytes the way a POP3
 * server answers RETR and TOP. The constructor splits each row at tabs and its leaf list at " ; ",
 * and ParseLeaf reads each leaf from the right. The three POP3 functions cut the message at LF
 * through ForEachLine; the two serving ones share AppendServedLine, and Pop3Size counts bytes
 * without building them.
 */
#include "Corpus.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// Empty parts are kept: "a\t\tb" gives "a", "", "b", and an empty text gives one empty part.
std::vector<std::string> Split(std::string_view text, std::string_view separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, end - start));
        start = end + separator.size();
    }
}

// "filename|content type|sha256|length"; the file name may itself hold "|".
CorpusLeaf ParseLeaf(const std::string& text)
{
    // Searching from the right finds the last three bars, so any bar before them stays in the file
    // name: "a|b.gif|image/gif|h|12" gives the name "a|b.gif". Fewer than three bars throw, and a
    // leading bar gives an empty name.
    const std::size_t third = text.rfind('|');
    const std::size_t second = third == std::string::npos || third == 0 ? std::string::npos : text.rfind('|', third - 1);
    const std::size_t first = second == std::string::npos || second == 0 ? std::string::npos : text.rfind('|', second - 1);
    if (first == std::string::npos)
        throw std::runtime_error("malformed leaf in the corpus manifest: " + text);
    CorpusLeaf leaf;
    leaf.FileName = text.substr(0, first);
    leaf.ContentType = text.substr(first + 1, second - first - 1);
    leaf.Sha256 = text.substr(second + 1, third - second - 1);
    const std::string length = text.substr(third + 1);
    // Only decimal digits pass, so a sign, a blank or an empty length throws here; a number too
    // large for unsigned long long still makes std::stoull throw std::out_of_range.
    if (length.empty() || length.find_first_not_of("0123456789") != std::string::npos)
        throw std::runtime_error("malformed leaf length in the corpus manifest: " + text);
    leaf.Length = std::stoull(length);
    return leaf;
}

// Calls line(bytes of the line without its LF, whether a LF ended it) for each line.
template <typename F> void ForEachLine(std::string_view message, F line)
{
    // An empty message calls line never, and a final LF ends the last line rather than starting an
    // empty one: "a\nb\n" gives "a" and "b".
    std::size_t start = 0;
    while (start < message.size()) {
        const std::size_t end = message.find('\n', start);
        if (end == std::string_view::npos) {
            line(message.substr(start));
            return;
        }
        line(message.substr(start, end - start));
        start = end + 1;
    }
}

void AppendServedLine(std::string& out, std::string_view line)
{
    // Dropping one CR before the LF keeps an existing CR LF from becoming CR CR LF; a CR elsewhere
    // in the line stays.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (!line.empty() && line.front() == '.')
        out += '.';
    out += line;
    out += "\r\n";
}

} // namespace

bool Corpus::Exists(const std::filesystem::path& dir)
{
    return std::filesystem::is_regular_file(dir / "manifest.tsv");
}

Corpus::Corpus(std::filesystem::path dir) : FDir(std::move(dir))
{
    std::istringstream manifest(ReadFileBytes(FDir / "manifest.tsv"));
    std::string row;
    if (!std::getline(manifest, row) || row.rfind("file\t", 0) != 0)
        throw std::runtime_error("the corpus manifest has no heading row");
    while (std::getline(manifest, row)) {
        if (row.empty())
            continue;
        const std::vector<std::string> fields = Split(row, "\t");
        if (fields.size() != 5 || (fields[3] != "yes" && fields[3] != "no"))
            throw std::runtime_error("malformed row in the corpus manifest: " + row);
        CorpusMessage message{fields[0], fields[1], fields[2], fields[3] == "yes", {}};
        if (!fields[4].empty())
            for (const std::string& leaf : Split(fields[4], " ; "))
                message.Leaves.push_back(ParseLeaf(leaf));
        FMessages.push_back(std::move(message));
    }
}

const CorpusMessage& Corpus::Find(std::string_view file) const
{
    for (const CorpusMessage& message : FMessages)
        if (message.File == file)
            return message;
    throw std::out_of_range("no corpus message " + std::string(file));
}

std::string Corpus::Load(const CorpusMessage& message) const
{
    return ReadFileBytes(PathOf(message));
}

std::string ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return std::move(bytes).str();
}

std::string ServeAsPop3(std::string_view message)
{
    std::string out;
    out.reserve(message.size() + message.size() / 16 + 8);
    ForEachLine(message, [&](std::string_view line) { AppendServedLine(out, line); });
    out += ".\r\n";
    return out;
}

std::string ServeHeaderAsPop3(std::string_view message)
{
    std::string out;
    bool inHeader = true;
    ForEachLine(message, [&](std::string_view line) {
        if (!inHeader)
            return;
        AppendServedLine(out, line);
        // The empty line ending the header, bare or CR-only, is still sent, and every line after
        // it is skipped; a message without one is sent whole.
        inHeader = !(line.empty() || line == "\r");
    });
    out += ".\r\n";
    return out;
}

std::size_t Pop3Size(std::string_view message)
{
    // A missing last line end is sent but not counted.
    std::size_t size = 0;
    std::size_t start = 0;
    ForEachLine(message, [&](std::string_view line) {
        // start is the offset just past this line's LF, which exceeds the size only for a last
        // line without one: "S: a\n\nbody" counts 4+2, 0+2 and 4, 12 in all.
        start += line.size() + 1;
        const bool ended = start <= message.size();
        if (ended && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        size += line.size() + (ended ? 2 : 0);
    });
    return size;
}
