#include "FileCopy.h"

#include "FileWrite.h"
#include "SysUtils.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Closes a descriptor when it goes out of scope.
class TDescriptor {
public:
    explicit TDescriptor(int descriptor) : FDescriptor(descriptor) {}
    ~TDescriptor()
    {
        if (FDescriptor >= 0)
            ::close(FDescriptor);
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;

    int Get() const { return FDescriptor; }
    // Closes now, so that a failure of the close can be reported.
    int Close()
    {
        int result = ::close(FDescriptor);
        FDescriptor = -1;
        return result;
    }

private:
    int FDescriptor;
};

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error)
{
    throw EInOutError(what + " \"" + path + "\": " + SystemErrorMessage(error), error);
}

void CopyBytes(int from, const std::string& source, int to, const std::string& target)
{
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            Fail("Cannot read", source, errno);
        }
        if (got == 0)
            return;
        if (WriteAll(to, std::string_view(buffer, static_cast<size_t>(got))) < static_cast<size_t>(got))
            Fail("Cannot write", target, errno);
    }
}

} // namespace

void CopyFileInto(const std::string& source, int target, const std::string& targetName)
{
    TDescriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (from.Get() < 0)
        Fail("Cannot open", source, errno);
    CopyBytes(from.Get(), source, target, targetName);
}

void CopyFileNoReplace(const std::string& source, const std::string& target)
{
    TDescriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (from.Get() < 0)
        Fail("Cannot open", source, errno);
    TDescriptor to(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (to.Get() < 0)
        Fail("Cannot create", target, errno);
    try {
        CopyBytes(from.Get(), source, to.Get(), target);
        // Disk-full and similar errors may surface only here (EINVAL: a file
        // system that cannot sync, nothing lost by that).
        if (::fsync(to.Get()) != 0 && errno != EINVAL)
            Fail("Cannot write", target, errno);
        if (to.Close() != 0)
            Fail("Cannot write", target, errno);
    } catch (...) {
        // The target is ours (created exclusively above): take it away again.
        ::unlink(target.c_str());
        throw;
    }
}
