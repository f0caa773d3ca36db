// A read-only stream laid over bytes that someone else owns (no copy).
#pragma once

#include "Classes.h"

#include <string_view>

// Reads the bytes it was given; writes move nothing (WriteExactly raises
// EWriteError). The bytes must outlive the stream.
class TIdReadMemoryStream : public TStream {
public:
    explicit TIdReadMemoryStream(std::string_view bytes) : FBytes(bytes) {}

    int64_t ReadIntoBuffer(void* buffer, int64_t count) override;
    int64_t WriteFromBuffer(const void* buffer, int64_t count) override;
    int64_t MovePosition(int64_t offset, TSeekOrigin origin) override;
    const char* ClassName() const override { return "TIdReadMemoryStream"; }

private:
    std::string_view FBytes;
    int64_t FPosition = 0;
};
