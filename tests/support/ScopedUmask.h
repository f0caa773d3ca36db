// The process's umask set for the life of a test, and restored after it, so
// that a test of file modes does not depend on the umask it was started with.
#pragma once

#include <sys/stat.h>

class TScopedUmask {
public:
    explicit TScopedUmask(mode_t mask) : FSaved(::umask(mask)) {}
    ~TScopedUmask() { ::umask(FSaved); }
    TScopedUmask(const TScopedUmask&) = delete;
    TScopedUmask& operator=(const TScopedUmask&) = delete;

private:
    mode_t FSaved;
};
