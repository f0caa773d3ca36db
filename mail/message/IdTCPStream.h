// A stream whose reads and writes go straight to a TCP connection, so that the
// part decoders read a connection as they read any stream.
#pragma once

#include "Classes.h"
#include "IdTCPConnection.h"

class TIdTCPStream : public TStream {
public:
    // The connection is not owned and must outlive the stream.
    explicit TIdTCPStream(TIdTCPConnection& connection) : FSourceConnection(connection) {}

    TIdTCPConnection& SourceConnection() const { return FSourceConnection; }

    // Exactly count bytes, or the connection raises.
    int64_t ReadIntoBuffer(void* buffer, int64_t count) override;
    int64_t WriteFromBuffer(const void* buffer, int64_t count) override;
    // A connection has neither position nor size: always -1.
    int64_t MovePosition(int64_t offset, TSeekOrigin origin) override;
    const char* ClassName() const override { return "TIdTCPStream"; }

private:
    TIdTCPConnection& FSourceConnection;
};
