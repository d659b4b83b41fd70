#pragma once
// The caller's record of one administration connection: filled by CSicctClient::Connect and
// handed back to CSicctClient::Disconnect. The client owns the socket and the TLS objects.
#include <cstdint>

struct SocketConn {
    uint32_t ip = 0;        // IPv4 address in network byte order
    uint32_t port = 0;      // TCP port, host order
    int sock = -1;          // the connection's socket while it is open, else -1 (owned by the client)
    uint32_t protocol = 0;  // security protocol id in force
    bool tls = false;       // a TLS object exists for this connection
};
