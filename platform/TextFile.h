// Text files of the run-time library: 8-bit lines read and written through a
// buffer, every failure raised as EInOutError with the library's message.
#pragma once

#include "FileWrite.h"
#include "SysUtils.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

// A text file open for reading. A line ends at LF; every CR is dropped; a
// Ctrl+Z byte ends the input; a last line without its LF still counts.
class TTextFileReader {
public:
    explicit TTextFileReader(const std::string& fileName);
    ~TTextFileReader();
    TTextFileReader(const TTextFileReader&) = delete;
    TTextFileReader& operator=(const TTextFileReader&) = delete;

    // The next line without its end, valid until the next call; false once
    // the input has ended.
    bool ReadLine(std::string_view& line);
    const TFileIdentity& Identity() const { return FIdentity; }
    void Close();

private:
    bool Fill();
    void FindCr(size_t from);

    int FHandle = -1;
    TFileIdentity FIdentity;
    // The bytes read and not yet taken are FBuffer[FStart, FEnd); FNextCr is
    // the first CR at or after the line being taken, FEnd when there is none.
    std::string FBuffer;
    size_t FStart = 0;
    size_t FEnd = 0;
    size_t FNextCr = 0;
    bool FCtrlZ = false;
    bool FEnded = false;
    std::string FLine;
};

// A text file written whole or not at all; each line ends with CR LF. The
// lines go to a TFileOverwrite of the target, put in its place by Close (see
// there for links, permissions and targets that are no regular file); a
// writer destroyed before Close (after a failure) leaves a replaced target as
// it was.
class TTextFileWriter {
public:
    // A target that cannot be written (a read-only file, a folder) is refused
    // with its error, and a file that is the file keep with "File access
    // denied", before anything is created.
    explicit TTextFileWriter(const std::string& fileName, std::optional<TFileIdentity> keep = std::nullopt);
    // Removes the unfinished new file; Close reports failures.
    ~TTextFileWriter();
    TTextFileWriter(const TTextFileWriter&) = delete;
    TTextFileWriter& operator=(const TTextFileWriter&) = delete;

    void WriteLine(std::string_view text);
    // Writes what is buffered and puts the file in place of the target.
    void Close();

private:
    void Flush();

    // Until Close.
    std::optional<TFileOverwrite> FFile;
    std::string FBuffer;
};
