// Files this test may not touch, as ones left by a run as another user: a
// file of mode 000 (TUnreadableFile) and a folder of mode 0500
// (TReadOnlyFolder). For root, the calling thread sets aside the
// capabilities that reach past a file's mode while one lives. Both come back
// when it is destroyed.
#pragma once

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

// The file's mode set, and the capabilities that would pass it set aside.
class TRestrictedFile {
public:
    TRestrictedFile(std::filesystem::path file, std::filesystem::perms mode) : FFile(std::move(file))
    {
        FMode = std::filesystem::status(FFile).permissions();
        std::filesystem::permissions(FFile, mode);
        if (::syscall(SYS_capget, &FHeader, FSaved) != 0)
            throw std::runtime_error("the capabilities cannot be read");
        __user_cap_data_struct lowered[2] = {FSaved[0], FSaved[1]};
        lowered[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
        if (::syscall(SYS_capset, &FHeader, lowered) != 0)
            throw std::runtime_error("the capabilities cannot be lowered");
    }
    ~TRestrictedFile()
    {
        ::syscall(SYS_capset, &FHeader, FSaved);
        std::filesystem::permissions(FFile, FMode);
    }
    TRestrictedFile(const TRestrictedFile&) = delete;
    TRestrictedFile& operator=(const TRestrictedFile&) = delete;

private:
    std::filesystem::path FFile;
    std::filesystem::perms FMode;
    __user_cap_header_struct FHeader{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct FSaved[2]{};
};

class TUnreadableFile : public TRestrictedFile {
public:
    explicit TUnreadableFile(std::filesystem::path file) : TRestrictedFile(std::move(file), std::filesystem::perms::none) {}
};

class TReadOnlyFolder : public TRestrictedFile {
public:
    explicit TReadOnlyFolder(std::filesystem::path folder)
        : TRestrictedFile(std::move(folder), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec)
    {
    }
};
