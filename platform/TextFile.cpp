/*
 * Implements buffered text files over raw descriptors. The reader fills a 256 KiB buffer by read,
 * cuts it at a Ctrl+Z, and hands out a line as a view into the buffer when it lies whole there
 * with no CR but the one before its LF; other lines are gathered into FLine. FNextCr remembers the
 * next CR so the buffer is not searched again for every line. The writer collects CR LF lines in a
 * string, writes it out once it reaches the buffer size, and on Close flushes and commits its
 * TFileOverwrite.
 */
#include "TextFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t BufferSize = 1 << 18;
constexpr char CtrlZ = '\x1a';

// Opens the file and reads its status; on failure nothing stays open.
int OpenWithStatus(const std::string& fileName, int flags, struct stat& status)
{
    CheckFileName(fileName);
    const int handle = ::open(fileName.c_str(), flags, 0666);
    if (handle < 0)
        throw InOutErrorFromSystem(errno);
    if (::fstat(handle, &status) < 0) {
        // errno is saved before close, which could change it.
        const int error = errno;
        ::close(handle);
        throw InOutErrorFromSystem(error);
    }
    return handle;
}

// Appends text less its CRs.
void AppendWithoutCr(std::string& line, const char* text, size_t length)
{
    const char* end = text + length;
    while (text < end) {
        // The bytes between CRs are appended in runs, e.g. "p\rw" gives "pw".
        const char* cr = static_cast<const char*>(std::memchr(text, '\r', static_cast<size_t>(end - text)));
        const char* stop = cr ? cr : end;
        line.append(text, static_cast<size_t>(stop - text));
        text = cr ? cr + 1 : end;
    }
}

} // namespace

TTextFileReader::TTextFileReader(const std::string& fileName)
{
    struct stat status {};
    FHandle = OpenWithStatus(fileName, O_RDONLY | O_CLOEXEC, status);
    // A folder opens for reading here, but it is no text to read.
    if (S_ISDIR(status.st_mode)) {
        ::close(FHandle);
        throw InOutError(ioAccessDenied);
    }
    FIdentity = {status.st_dev, status.st_ino};
    FBuffer.resize(BufferSize);
}

TTextFileReader::~TTextFileReader()
{
    if (FHandle >= 0)
        ::close(FHandle);
}

void TTextFileReader::Close()
{
    const int handle = FHandle;
    FHandle = -1;
    if (handle >= 0 && ::close(handle) < 0 && errno != EINTR)
        throw InOutErrorFromSystem(errno);
}

bool TTextFileReader::Fill()
{
    // Resetting first leaves the buffer empty after a failed or final fill.
    FStart = FEnd = 0;
    // After a Ctrl+Z nothing more of the file is read, and this false ends the input.
    if (FCtrlZ)
        return false;
    ssize_t done;
    // A read interrupted by a signal is retried; a read of 0 at the end of the file makes FEnd 0
    // and the fill false.
    while ((done = ::read(FHandle, FBuffer.data(), FBuffer.size())) < 0)
        if (errno != EINTR)
            throw InOutErrorFromSystem(errno);
    FEnd = static_cast<size_t>(done);
    // Nothing after a Ctrl+Z is read.
    if (const void* z = std::memchr(FBuffer.data(), CtrlZ, FEnd)) {
        FEnd = static_cast<size_t>(static_cast<const char*>(z) - FBuffer.data());
        FCtrlZ = true;
    }
    // The cached CR position is set for the new buffer content.
    FindCr(0);
    return FEnd > 0;
}

void TTextFileReader::FindCr(size_t from)
{
    const void* cr = std::memchr(FBuffer.data() + from, '\r', FEnd - from);
    FNextCr = cr ? static_cast<size_t>(static_cast<const char*>(cr) - FBuffer.data()) : FEnd;
}

bool TTextFileReader::ReadLine(std::string_view& line)
{
    if (FEnded || FHandle < 0)
        return false;
    // Once a line runs past the buffer its pieces gather in FLine.
    bool gathering = false;
    FLine.clear();
    for (;;) {
        // At the end of the input a gathered piece is handed out once as the last line (a last
        // line without LF, or one cut by Ctrl+Z); with nothing gathered the reader reports the
        // end.
        if (FStart == FEnd && !Fill()) {
            FEnded = true;
            line = FLine;
            return gathering;
        }
        const char* begin = FBuffer.data() + FStart;
        const size_t available = FEnd - FStart;
        const char* lf = static_cast<const char*>(std::memchr(begin, '\n', available));
        // Without an LF in the rest of the buffer the piece is kept without its CRs, and the next
        // fill continues the line.
        if (!lf) {
            AppendWithoutCr(FLine, begin, available);
            gathering = true;
            FStart = FEnd;
            continue;
        }
        const size_t start = FStart;
        const size_t length = static_cast<size_t>(lf - begin);
        FStart += length + 1;
        if (!gathering) {
            // The common line lies whole in the buffer: hand it out in place
            // unless a CR stands elsewhere than before the LF.
            const size_t kept = length > 0 && begin[length - 1] == '\r' ? length - 1 : length;
            // A cached CR before this line is stale, so the search restarts at the line's start.
            if (FNextCr < start)
                FindCr(start);
            // No CR within the kept bytes: the view is handed out, valid until the next fill
            // overwrites the buffer; "p\rw\r\n" has a CR at start + 1 < start + 3 and is copied
            // instead.
            if (FNextCr >= start + kept) {
                line = std::string_view(begin, kept);
                return true;
            }
        }
        // A gathered line gets its last piece here, and a line with an inner CR is copied without
        // its CRs.
        AppendWithoutCr(FLine, begin, length);
        line = FLine;
        return true;
    }
}

TTextFileWriter::TTextFileWriter(const std::string& fileName, std::optional<TFileIdentity> keep)
    : FFile(std::in_place, fileName, std::nullopt, false, keep)
{
    FBuffer.reserve(BufferSize);
}

TTextFileWriter::~TTextFileWriter()
{
    if (!FFile || !FFile->WritesDirectly())
        return;
    try {
        Flush();
    } catch (const EInOutError&) {
        // Only reached while another error unwinds; that one is reported.
    }
}

void TTextFileWriter::WriteLine(std::string_view text)
{
    FBuffer.append(text);
    FBuffer.append("\r\n", 2);
    // Writing once the buffer reaches BufferSize keeps it near one buffer plus one line.
    if (FBuffer.size() >= BufferSize)
        Flush();
}

void TTextFileWriter::Flush()
{
    const size_t done = WriteAll(FFile->Handle(), FBuffer);
    const bool failed = done < FBuffer.size();
    // errno is taken right after the write, while it still holds the write's failure.
    const int error = errno;
    // The buffer is emptied even on failure, so a later flush does not write the same bytes again.
    FBuffer.clear();
    if (failed)
        throw InOutErrorFromSystem(error);
}

void TTextFileWriter::Close()
{
    if (!FFile)
        return;
    // FFile is reset whether the commit succeeds or throws, so a second Close returns at once.
    try {
        Flush();
        FFile->Commit();
    } catch (...) {
        FFile.reset();
        throw;
    }
    FFile.reset();
}
