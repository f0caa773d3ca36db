// Writing files: all of a buffer to a descriptor, a new file that takes the
// place of its target whole or not at all, and the rule by which a file is
// written over.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

// Writes data to the descriptor, again after each interruption, until all
// of it is written or a write fails. Returns the number of bytes written;
// fewer than data holds means that a write failed, and errno tells why.
size_t WriteAll(int descriptor, std::string_view data);

// A new file that takes the place of its target once it is complete. It is
// made in the target's folder under a short hidden name of its own (a dot,
// at most the first 32 bytes of the target's name, a dot, the process and a
// sequence number), never over an existing file or link, and so leaves room
// for a target of any name. Commit puts its bytes on the disk, renames it over
// the target and, when asked, syncs the folder so that the rename lasts too.
// Destroyed before Commit, it removes its file, and the target keeps what it
// held. Every failure raises EInOutError.
class TFileReplacement {
public:
    // mode: the new file's permissions, exactly, whatever the umask; without
    // it the file is made with 0666 under the umask.
    TFileReplacement(std::string target, std::optional<mode_t> mode, bool syncFolder);
    ~TFileReplacement();
    TFileReplacement(const TFileReplacement&) = delete;
    TFileReplacement& operator=(const TFileReplacement&) = delete;

    // The new file, open for writing until Commit.
    int Handle() const { return FHandle; }
    void Write(std::string_view data);
    void Commit();
    // Commit only where the target does not exist yet: the file is linked in
    // at its name, so that of two made at once the first stays. False, the
    // file removed, when there is a target already.
    bool CommitIfAbsent();

private:
    // Puts the bytes on the disk and closes the file; 0 or the errno value.
    int SyncAndClose();
    void SyncFolder();
    void Discard() noexcept;

    std::string FTarget;
    std::string FFolder;
    std::string FPath;
    int FHandle = -1;
    bool FSyncFolder;
};

// What tells two names of one file apart from two files.
struct TFileIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    bool operator==(const TFileIdentity&) const = default;
};

// A file written in place of its target. A target that is a regular file,
// or a link to one, is replaced whole by a TFileReplacement of the file it
// names (the link stays a link), with that file's permissions unless a mode
// is given; a target that does not exist yet is made with the mode given,
// else with 0666 under the umask; any other target (a device such as
// /dev/full, a pipe) is written directly. A target that may not be written
// (a read-only file, a folder) is refused with its error, and the file keep
// with "File access denied", before anything is made. Commit syncs the
// replaced file's folder when asked. Destroyed before Commit, it leaves a
// replaced target as it was. Every failure raises EInOutError.
class TFileOverwrite {
public:
    TFileOverwrite(const std::string& target, std::optional<mode_t> mode, bool syncFolder,
        std::optional<TFileIdentity> keep = std::nullopt);
    ~TFileOverwrite();
    TFileOverwrite(const TFileOverwrite&) = delete;
    TFileOverwrite& operator=(const TFileOverwrite&) = delete;

    // Where the bytes go, open until Commit.
    int Handle() const { return FReplacement ? FReplacement->Handle() : FDirect; }
    bool WritesDirectly() const { return !FReplacement; }
    void Write(std::string_view data);
    // Puts the replacement in place, or closes the target written directly.
    void Commit();

private:
    std::optional<TFileReplacement> FReplacement;
    int FDirect = -1;
};
