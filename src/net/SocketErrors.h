#pragma once
// Socket error numbers as the scripts see them: the Windows Sockets numbering (10061 a refused
// connection, 10054 reset by the peer, ...), whatever the host's own numbering. The scripts compare
// connection-error reasons against these numbers, so they are the same on every platform.
#include <asio/error_code.hpp>

namespace tw {

// The Windows Sockets number of a system (errno) error: ECONNREFUSED 10061, ECONNRESET 10054,
// ECONNABORTED 10053, ETIMEDOUT 10060, EHOSTUNREACH 10065, ENETUNREACH 10051, EADDRINUSE 10048, ...
// EPIPE (a write after the peer went) is 10054, as a reset. An error with no counterpart keeps its
// own errno value, which stays below 10000 and so cannot be mistaken for one of these.
int windowsSocketsNumber(int errnoValue);

// The reason number of an asio error: the mapped number for system errors, the error's own value
// for errors of other categories.
int windowsSocketsNumber(const asio::error_code& error);

}  // namespace tw
