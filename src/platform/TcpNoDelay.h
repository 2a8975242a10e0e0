#pragma once

#include <QtGlobal>

namespace ixo::TcpNoDelay {

// Qt's HTTP client leaves Nagle's algorithm on and sends a request body in 16 KB writes. The
// kernel then holds the end of a large body back until the server acknowledges what came
// before, and a server that delays its acknowledgements (40 ms on Linux) makes every large
// request wait that long. Qt offers no way to reach the sockets of its network access, so this
// turns the algorithm off on the process's own connected TCP sockets to the given port
// (TCP_NODELAY), as other HTTP clients do for every connection.
//
// Other kinds of socket and descriptors that are not sockets are left alone. Any thread.
struct Result {
    int sockets = 0; // connected TCP sockets to the port
    int changed = 0; // of those, the ones that had the algorithm on until now
};
Result toPort(quint16 port);

} // namespace ixo::TcpNoDelay
