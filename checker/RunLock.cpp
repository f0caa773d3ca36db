/*
 * Holds an exclusive, non-blocking flock on a per-user lock file for as long as the object keeps
 * the descriptor open, until the destructor closes it. TryTake reports a lock held elsewhere as
 * false, and raises any other failure as an EInOutError naming the path.
 */
#include "RunLock.h"

#include "SysUtils.h"
#include "UserFolders.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The unit's texts, in one place.
namespace Text {
std::string CannotLock(const std::string& path, const std::string& why)
{
    return "Soubor zámku " + path + " nelze otevřít: " + why;
}
} // namespace Text

} // namespace

std::string RunLockPath()
{
    return UserFilePath(TUserFolder::Config, "korvendo", "korvendo.lock");
}

TRunLock::~TRunLock()
{
    if (FHandle >= 0)
        ::close(FHandle);
}

bool TRunLock::TryTake(const std::string& path)
{
    try {
        CreateFolderOf(path);
        // O_NOFOLLOW makes open fail on a symbolic link rather than lock what it points to, and
        // O_CLOEXEC keeps the descriptor, and so the lock, out of started programs.
        const int handle = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (handle < 0)
            throw InOutErrorFromSystem(errno);
        if (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
            // Saved before close, which may change errno.
            const int reason = errno;
            ::close(handle);
            if (reason == EWOULDBLOCK)
                return false;
            throw InOutErrorFromSystem(reason);
        }
        FHandle = handle;
        return true;
    } catch (const EInOutError& failure) {
        throw EInOutError(Text::CannotLock(path, failure.Message()), failure.ErrorCode);
    }
}
