// The client end of a TCP connection: connects to a host and port over IPv4.
#pragma once

#include "IdTCPConnection.h"

#include <string>

class TIdTCPClient : public TIdTCPConnection {
public:
    explicit TIdTCPClient(TComponent* owner = nullptr);

    // A dotted IPv4 address, or a name for the system's resolver.
    const std::string& Host() const { return FHost; }
    void SetHost(std::string host) { FHost = std::move(host); }
    int Port() const { return FPort; }
    void SetPort(int port) { FPort = port; }

    // Connects to Host and Port and fires OnConnected. A timeout above 0
    // limits the connect to that many milliseconds; -1 or 0 leaves it to the
    // system. Raises EIdAlreadyConnected while connected, EIdInvalidPort for a
    // port outside 1 to 65535, EIdSocketError when resolving or connecting
    // fails (the socket is closed then).
    virtual void OpenConnection(int timeout);

    TNotifyEvent OnConnected;

private:
    std::string FHost;
    int FPort = 0;
};
