#include "RunLock.h"

#include "SysUtils.h"
#include "UserFolders.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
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
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code error;
    if (!folder.empty() && !std::filesystem::exists(folder, error)) {
        std::filesystem::create_directories(folder, error);
        if (error)
            throw EInOutError(Text::CannotLock(path, InOutErrorFromSystem(error.value()).Message()), error.value());
        ::chmod(folder.c_str(), 0700);
    }
    const int handle = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (handle < 0) {
        const EInOutError failure = InOutErrorFromSystem(errno);
        throw EInOutError(Text::CannotLock(path, failure.Message()), failure.ErrorCode);
    }
    if (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
        const int reason = errno;
        ::close(handle);
        if (reason == EWOULDBLOCK)
            return false;
        const EInOutError failure = InOutErrorFromSystem(reason);
        throw EInOutError(Text::CannotLock(path, failure.Message()), failure.ErrorCode);
    }
    FHandle = handle;
    return true;
}
