/*
 * Backs the string list with a vector, and the streams with three virtual primitives that the base
 * class builds exact reads and writes, Size and CopyFrom on. Every indexed list access goes
 * through CheckIndex, which raises EListError. The memory stream keeps its bytes in a string with
 * a position that never drops below zero. The file stream wraps a POSIX descriptor and gathers
 * writes in FPending, which goes to the file at 64 KiB, before each read or move, on Flush and in
 * the destructor.
 */
#include "Classes.h"

#include "FileWrite.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

const std::string& TStringList::Strings(int index) const
{
    CheckIndex(index, Count());
    return FItems[static_cast<size_t>(index)];
}

void TStringList::Put(int index, std::string text)
{
    CheckIndex(index, Count());
    FItems[static_cast<size_t>(index)] = std::move(text);
}

int TStringList::Add(std::string text)
{
    FItems.push_back(std::move(text));
    return Count() - 1;
}

void TStringList::Insert(int index, std::string text)
{
    // The limit is Count() + 1, so inserting at Count() appends: with 3 entries index 3 is
    // accepted and 4 raises.
    CheckIndex(index, Count() + 1);
    FItems.insert(FItems.begin() + index, std::move(text));
}

void TStringList::Delete(int index)
{
    CheckIndex(index, Count());
    FItems.erase(FItems.begin() + index);
}

void TStringList::AddStrings(const TStringList& source)
{
    FItems.insert(FItems.end(), source.FItems.begin(), source.FItems.end());
}

int TStringList::IndexOf(std::string_view text) const
{
    // Case-insensitive comparison; the first match wins and -1 means none.
    for (int i = 0; i < Count(); ++i)
        if (SameTextIgnoringCase(FItems[static_cast<size_t>(i)], text))
            return i;
    return -1;
}

std::string TStringList::Text() const
{
    // Sizes the result once, each entry plus two bytes for CR LF: entries "a" and "bc" need 7.
    size_t length = 0;
    for (const auto& item : FItems)
        length += item.size() + 2;
    std::string result;
    result.reserve(length);
    for (const auto& item : FItems) {
        result += item;
        result += "\r\n";
    }
    return result;
}

void TStringList::SetText(std::string_view text)
{
    FItems.clear();
    size_t start = 0;
    // Trace of "a\r\nb\n": "a" ends at the CR, the LF after it is skipped, then "b" ends at the
    // LF, and start reaches the size, so there are two entries and no empty third. A lone CR or LF
    // ends one line each, so "a\n\nb" gives "a", "", "b".
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            FItems.emplace_back(text.substr(start));
            break;
        }
        FItems.emplace_back(text.substr(start, end - start));
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
}

std::string TStringList::Names(int index) const
{
    const std::string& item = Strings(index);
    size_t equals = item.find('=');
    return equals == std::string::npos ? std::string() : item.substr(0, equals);
}

int TStringList::IndexOfName(std::string_view name) const
{
    for (int i = 0; i < Count(); ++i) {
        const std::string& item = FItems[static_cast<size_t>(i)];
        size_t equals = item.find('=');
        if (equals != std::string::npos && SameTextIgnoringCase(std::string_view(item).substr(0, equals), name))
            return i;
    }
    return -1;
}

std::string TStringList::Values(std::string_view name) const
{
    int index = IndexOfName(name);
    if (index < 0)
        return {};
    const std::string& item = FItems[static_cast<size_t>(index)];
    // IndexOfName only returns entries holding "=", so find succeeds here; the value is everything
    // after the first "=", so "k=a=b" gives "a=b".
    return item.substr(item.find('=') + 1);
}

void TStringList::CheckIndex(int index, int limit) const
{
    if (index < 0 || index >= limit)
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

void TStream::ReadExactly(void* buffer, int64_t count)
{
    auto* bytes = static_cast<char*>(buffer);
    while (count > 0) {
        // A result of zero or less raises, so the end of the stream ends the loop instead of
        // spinning on it.
        int64_t done = ReadIntoBuffer(bytes, count);
        if (done <= 0)
            throw EReadError("Stream read error");
        bytes += done;
        count -= done;
    }
}

void TStream::WriteExactly(const void* buffer, int64_t count)
{
    const auto* bytes = static_cast<const char*>(buffer);
    while (count > 0) {
        int64_t done = WriteFromBuffer(bytes, count);
        if (done <= 0)
            throw EWriteError("Stream write error");
        bytes += done;
        count -= done;
    }
}

int64_t TStream::Size()
{
    // Restores the caller's position after measuring; on a file stream each of these moves also
    // flushes pending writes.
    int64_t position = MovePosition(0, TSeekOrigin::soCurrent);
    int64_t size = MovePosition(0, TSeekOrigin::soEnd);
    MovePosition(position, TSeekOrigin::soBeginning);
    return size;
}

int64_t TStream::CopyFrom(TStream& source, int64_t count)
{
    // A count of 0 rewinds the source and copies its whole size, starting from the beginning
    // rather than from the current position.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    // The buffer is at most 65536 bytes: 100000 bytes go as 65536 and then 34464.
    std::string buffer(static_cast<size_t>(std::min<int64_t>(count, 1 << 16)), '\0');
    int64_t remaining = count;
    while (remaining > 0) {
        int64_t chunk = std::min<int64_t>(remaining, static_cast<int64_t>(buffer.size()));
        source.ReadExactly(buffer.data(), chunk);
        WriteExactly(buffer.data(), chunk);
        remaining -= chunk;
    }
    return count;
}

int64_t TMemoryStream::ReadIntoBuffer(void* buffer, int64_t count)
{
    const auto size = static_cast<int64_t>(FData.size());
    // At or past the end nothing is read, which ReadExactly reports as EReadError.
    if (count <= 0 || FPosition >= size)
        return 0;
    int64_t done = std::min(count, size - FPosition);
    std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(done));
    FPosition += done;
    return done;
}

int64_t TMemoryStream::WriteFromBuffer(const void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    // A write past the end grows the data and fills the gap with NUL bytes: at position 10 of 4
    // bytes, writing 2 gives 12 bytes.
    const auto end = static_cast<size_t>(FPosition + count);
    if (end > FData.size())
        FData.resize(end);
    std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
    FPosition += count;
    return count;
}

int64_t TMemoryStream::MovePosition(int64_t offset, TSeekOrigin origin)
{
    switch (origin) {
    case TSeekOrigin::soBeginning: FPosition = offset; break;
    case TSeekOrigin::soCurrent: FPosition += offset; break;
    case TSeekOrigin::soEnd: FPosition = static_cast<int64_t>(FData.size()) + offset; break;
    }
    // Only the lower bound is clamped; a position beyond the end stays until a write fills the
    // gap.
    if (FPosition < 0)
        FPosition = 0;
    return FPosition;
}

void TMemoryStream::SetSize(int64_t size)
{
    FData.resize(static_cast<size_t>(size));
    // Shrinking pulls the position back to the new end.
    if (FPosition > size)
        FPosition = size;
}

void TMemoryStream::LoadFromFile(const std::string& fileName)
{
    TFileStream file(fileName, TFileMode::fmOpenRead);
    FData.resize(static_cast<size_t>(file.Size()));
    file.ReadExactly(FData.data(), static_cast<int64_t>(FData.size()));
    FPosition = 0;
}

void TMemoryStream::SaveToFile(const std::string& fileName) const
{
    TFileStream file(fileName, TFileMode::fmCreate);
    file.WriteExactly(FData.data(), static_cast<int64_t>(FData.size()));
    // Flushing here lets a write failure raise, which the destructor would swallow.
    file.Flush();
}

namespace {

constexpr size_t WriteBufferSize = 1 << 16;

int OpenFlags(TFileMode mode)
{
    switch (mode) {
    case TFileMode::fmCreate: return O_RDWR | O_CREAT | O_TRUNC;
    case TFileMode::fmOpenRead: return O_RDONLY;
    case TFileMode::fmOpenWrite: return O_WRONLY;
    case TFileMode::fmOpenReadWrite: return O_RDWR;
    }
    return O_RDONLY;
}

} // namespace

TFileStream::TFileStream(const std::string& fileName, TFileMode mode, unsigned permissions)
    : FFileName(fileName)
{
    // O_CLOEXEC keeps the descriptor out of programs started with exec.
    FHandle = ::open(fileName.c_str(), OpenFlags(mode) | O_CLOEXEC, permissions);
    if (FHandle < 0) {
        // errno is saved before building the message, whose calls may change it.
        int error = errno;
        if (mode == TFileMode::fmCreate)
            throw EFCreateError("Cannot create file \"" + fileName + "\". " + SystemErrorMessage(error));
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + SystemErrorMessage(error));
    }
}

TFileStream::TFileStream(int descriptor, std::string fileName) : FHandle(descriptor), FFileName(std::move(fileName)) {}

TFileStream::~TFileStream()
{
    if (FHandle < 0)
        return;
    try {
        Flush();
    } catch (const EStreamError&) {
        // A destructor cannot report; callers that must know call Flush first.
    }
    ::close(FHandle);
}

void TFileStream::Flush()
{
    const size_t done = WriteAll(FHandle, FPending);
    if (done < FPending.size()) {
        const int error = errno;
        // Drops only what was written, so a later Flush resends just the rest.
        FPending.erase(0, done);
        throw EWriteError("Stream write error: " + FFileName + ": " + SystemErrorMessage(error));
    }
    FPending.clear();
}

int64_t TFileStream::ReadIntoBuffer(void* buffer, int64_t count)
{
    // Flushing first lets the read see bytes written through this stream and start at the right
    // offset.
    Flush();
    for (;;) {
        ssize_t done = ::read(FHandle, buffer, static_cast<size_t>(count));
        if (done >= 0)
            return done;
        // Interrupted reads are retried; any other error returns 0, which ReadExactly turns into
        // EReadError.
        if (errno != EINTR)
            return 0;
    }
}

int64_t TFileStream::WriteFromBuffer(const void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    FPending.append(static_cast<const char*>(buffer), static_cast<size_t>(count));
    // The full count is reported even though the bytes may still be pending.
    if (FPending.size() >= WriteBufferSize)
        Flush();
    return count;
}

int64_t TFileStream::MovePosition(int64_t offset, TSeekOrigin origin)
{
    // Pending bytes land at the old offset before the descriptor moves; lseek's -1 on failure
    // passes through as the result.
    Flush();
    int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
    return ::lseek(FHandle, offset, whence);
}
