// A file this test cannot read, as one left by a run as another user: its
// mode is 000 and, for root, the calling thread sets aside the capabilities
// that read past a file's mode. Both come back when it is destroyed.
#pragma once

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

class TUnreadableFile {
public:
    explicit TUnreadableFile(std::filesystem::path file) : FFile(std::move(file))
    {
        FMode = std::filesystem::status(FFile).permissions();
        std::filesystem::permissions(FFile, std::filesystem::perms::none);
        if (::syscall(SYS_capget, &FHeader, FSaved) != 0)
            throw std::runtime_error("the capabilities cannot be read");
        __user_cap_data_struct lowered[2] = {FSaved[0], FSaved[1]};
        lowered[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
        if (::syscall(SYS_capset, &FHeader, lowered) != 0)
            throw std::runtime_error("the capabilities cannot be lowered");
    }
    ~TUnreadableFile()
    {
        ::syscall(SYS_capset, &FHeader, FSaved);
        std::filesystem::permissions(FFile, FMode);
    }
    TUnreadableFile(const TUnreadableFile&) = delete;
    TUnreadableFile& operator=(const TUnreadableFile&) = delete;

private:
    std::filesystem::path FFile;
    std::filesystem::perms FMode;
    __user_cap_header_struct FHeader{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct FSaved[2]{};
};
