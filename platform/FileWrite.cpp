/*
 * Writes files so that readers see either the old target or the complete new one. TFileReplacement
 * builds a hidden sibling file and then renames or links it over the target. TFileOverwrite
 * chooses between such a replacement and direct writing, depending on what the target is. Both
 * write through WriteAll, and their failures become EInOutError through InOutErrorFromSystem.
 */
#include "FileWrite.h"

#include "SysUtils.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr size_t HiddenNameStemLength = 32;

// A file system that cannot sync reports EINVAL; nothing is lost by that.
int SyncFile(int handle)
{
    return ::fsync(handle) != 0 && errno != EINVAL ? errno : 0;
}

} // namespace

size_t WriteAll(int descriptor, std::string_view data)
{
    // Loops because a write may take fewer bytes than asked; an interrupted call is retried, and
    // any other error stops with done short of data.size().
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t written = ::write(descriptor, data.data() + done, data.size() - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        done += static_cast<size_t>(written);
    }
    return done;
}

TFileReplacement::TFileReplacement(std::string target, std::optional<mode_t> mode, bool syncFolder)
    : FTarget(std::move(target)), FSyncFolder(syncFolder)
{
    const size_t slash = FTarget.rfind('/');
    // The folder ends in a slash, so that the hidden name follows it alike
    // for a target without one.
    FFolder = slash == std::string::npos ? "./" : FTarget.substr(0, slash + 1);
    // For the target "a.txt" the folder is "./" and the stem "./.a.txt.<pid>-"; for "d/a.txt" it
    // is "d/.a.txt.<pid>-".
    const std::string name = slash == std::string::npos ? FTarget : FTarget.substr(slash + 1);
    const std::string stem =
        FFolder + "." + name.substr(0, HiddenNameStemLength) + "." + std::to_string(::getpid()) + "-";
    // Static and atomic, so instances on any thread of the process draw distinct numbers; after
    // 100 names that already exist, construction fails with EEXIST.
    static std::atomic<unsigned> sequence = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = stem + std::to_string(++sequence);
        // Made new, never an existing file or link.
        const int handle = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.value_or(0666));
        if (handle < 0) {
            if (errno == EEXIST)
                continue;
            throw InOutErrorFromSystem(errno);
        }
        FHandle = handle;
        FPath = std::move(candidate);
        // fchmod sets the exact mode, since open applied the umask to it.
        if (mode && ::fchmod(FHandle, *mode) < 0) {
            const int error = errno;
            Discard();
            throw InOutErrorFromSystem(error);
        }
        return;
    }
    throw InOutErrorFromSystem(EEXIST);
}

TFileReplacement::~TFileReplacement()
{
    Discard();
}

// Can be called repeatedly: it resets FHandle and FPath, so the destructor after a failed commit
// does nothing more.
void TFileReplacement::Discard() noexcept
{
    if (FHandle >= 0)
        ::close(FHandle);
    FHandle = -1;
    if (!FPath.empty())
        ::unlink(FPath.c_str());
    FPath.clear();
}

void TFileReplacement::Write(std::string_view data)
{
    if (WriteAll(FHandle, data) < data.size())
        throw InOutErrorFromSystem(errno);
}

int TFileReplacement::SyncAndClose()
{
    // When the sync fails the file stays open, and Discard closes it later.
    int error = SyncFile(FHandle);
    if (error == 0) {
        const int handle = std::exchange(FHandle, -1);
        // FHandle is reset before close, so the descriptor is never closed twice; an EINTR from
        // close is not taken as a failure.
        if (::close(handle) < 0 && errno != EINTR)
            error = errno;
    }
    return error;
}

void TFileReplacement::SyncFolder()
{
    if (!FSyncFolder)
        return;
    // Best effort: the file is in place whether or not the folder syncs.
    const int folder = ::open(FFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

void TFileReplacement::Commit()
{
    int error = SyncAndClose();
    // The rename replaces the target in one step, so readers see either the old file or the new
    // one.
    if (error == 0 && ::rename(FPath.c_str(), FTarget.c_str()) < 0)
        error = errno;
    if (error != 0) {
        Discard();
        throw InOutErrorFromSystem(error);
    }
    // Once renamed, the hidden name no longer exists, so it is forgotten to keep the destructor
    // from unlinking it.
    FPath.clear();
    SyncFolder();
}

bool TFileReplacement::CommitIfAbsent()
{
    int error = SyncAndClose();
    // Unlike rename, link fails with EEXIST when the target exists, so the first of two concurrent
    // commits stays; in every case the hidden name is removed afterwards.
    if (error == 0 && ::link(FPath.c_str(), FTarget.c_str()) < 0)
        error = errno;
    Discard();
    if (error == EEXIST)
        return false;
    if (error != 0)
        throw InOutErrorFromSystem(error);
    SyncFolder();
    return true;
}

TFileOverwrite::TFileOverwrite(
    const std::string& target, std::optional<mode_t> mode, bool syncFolder, std::optional<TFileIdentity> keep)
{
    CheckFileName(target);
    // The existing target is opened for writing, without emptying it, so that
    // a file that may not be written is refused as it would be by writing it.
    const int existing = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (existing < 0) {
        if (errno != ENOENT)
            throw InOutErrorFromSystem(errno);
        FReplacement.emplace(target, mode, syncFolder);
        return;
    }
    struct stat status {};
    try {
        if (::fstat(existing, &status) < 0)
            throw InOutErrorFromSystem(errno);
        // Refuses the file whose device and inode match keep, even when it is reached under
        // another name.
        if (keep && TFileIdentity{status.st_dev, status.st_ino} == *keep)
            throw InOutError(ioAccessDenied);
    } catch (...) {
        ::close(existing);
        throw;
    }
    if (!S_ISREG(status.st_mode)) {
        FDirect = existing;
        return;
    }
    ::close(existing);
    // Resolving links makes the replacement land beside the real file and be renamed over it, so a
    // symbolic link target stays a link.
    char* resolved = ::realpath(target.c_str(), nullptr);
    if (!resolved)
        throw InOutErrorFromSystem(errno);
    const std::string named = resolved;
    std::free(resolved);
    // Without a given mode, the replacement takes the old file's permission bits.
    FReplacement.emplace(named, mode.value_or(status.st_mode & 07777), syncFolder);
}

TFileOverwrite::~TFileOverwrite()
{
    if (FDirect >= 0)
        ::close(FDirect);
}

void TFileOverwrite::Write(std::string_view data)
{
    if (WriteAll(Handle(), data) < data.size())
        throw InOutErrorFromSystem(errno);
}

void TFileOverwrite::Commit()
{
    if (FReplacement) {
        FReplacement->Commit();
        return;
    }
    const int handle = std::exchange(FDirect, -1);
    if (::close(handle) < 0 && errno != EINTR)
        throw InOutErrorFromSystem(errno);
}
