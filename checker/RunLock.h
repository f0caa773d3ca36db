// The lock of the program's run for the user: one run at a time reads and
// writes the accounts, so that two windows never write over each other's
// changes, and the key file is never removed under a run that uses its key.
#pragma once

#include <string>

// "korvendo.lock" beside the accounts file.
std::string RunLockPath();

// An advisory lock (flock) on the lock file, held while the object lives and
// let go by the system when the run ends, however it ends.
class TRunLock {
public:
    TRunLock() = default;
    ~TRunLock();
    TRunLock(const TRunLock&) = delete;
    TRunLock& operator=(const TRunLock&) = delete;

    // Takes the lock, the file and its folder (mode 0700) made when needed;
    // false when another run holds it. A lock file that cannot be made or
    // opened raises EInOutError naming it.
    bool TryTake(const std::string& path);

private:
    int FHandle = -1;
};
