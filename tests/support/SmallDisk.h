// A disk that runs full, mounted by the test (root only) on a folder of its
// own and taken away after it:
// - TSmallDisk::Tmpfs: a memory disk of the size given, whose writes fail as
//   soon as it is full;
// - TSmallDisk::FullAtWriteBack: a disk of 16 MiB on a memory disk of 1 MiB,
//   as a thinly provisioned one is, whose writes succeed into the cache and
//   fail only when they are put on the disk (a sync).
// Where it cannot be mounted, Why() says why.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

class TSmallDisk {
public:
    enum class TKind { Tmpfs, FullAtWriteBack };

    TSmallDisk(std::filesystem::path folder, TKind kind, size_t kibibytes = 64) : FFolder(std::move(folder))
    {
        std::filesystem::create_directories(FFolder);
        if (kind == TKind::Tmpfs) {
            const std::string options = "size=" + std::to_string(kibibytes) + "k,mode=0700";
            if (::mount("tmpfs", FFolder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
                FWhy = "a memory disk cannot be mounted here: " + std::string(std::strerror(errno));
                return;
            }
            FMounted.push_back(FFolder);
            return;
        }
        const std::filesystem::path backing = FFolder.string() + ".backing";
        std::filesystem::create_directories(backing);
        if (::mount("tmpfs", backing.c_str(), "tmpfs", 0, "size=1m") != 0) {
            FWhy = "a memory disk cannot be mounted here: " + std::string(std::strerror(errno));
            return;
        }
        FMounted.push_back(backing);
        const std::string image = (backing / "image").string();
        const std::string command = "truncate -s 16M '" + image + "' && mkfs.ext4 -q -F -O ^has_journal -E "
            "lazy_itable_init=1,nodiscard '" + image + "' && mount -o loop '" + image + "' '" + FFolder.string()
            + "' && chmod 0700 '" + FFolder.string() + "'";
        if (std::system(command.c_str()) != 0) {
            FWhy = "no ext4 disk can be made on a loop device here (truncate, mkfs.ext4, mount -o loop)";
            return;
        }
        FMounted.push_back(FFolder);
    }
    ~TSmallDisk()
    {
        for (auto mounted = FMounted.rbegin(); mounted != FMounted.rend(); ++mounted) {
            // A loop disk is let go by the mount command, which frees its loop device.
            const std::string command = "umount '" + mounted->string() + "'";
            if (std::system(command.c_str()) != 0)
                ::umount2(mounted->c_str(), MNT_DETACH);
        }
        std::error_code ignored;
        std::filesystem::remove(FFolder.string() + ".backing", ignored);
    }
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;

    bool Mounted() const { return FWhy.empty(); }
    const std::string& Why() const { return FWhy; }

    // Writes a file of filler until the disk takes no more.
    void Fill() const
    {
        const std::string command = "dd if=/dev/zero of='" + (FFolder / ".filler").string() + "' bs=4k 2>/dev/null";
        [[maybe_unused]] const int full = std::system(command.c_str());
    }

private:
    std::filesystem::path FFolder;
    std::vector<std::filesystem::path> FMounted;
    std::string FWhy;
};
