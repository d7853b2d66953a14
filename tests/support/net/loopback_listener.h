// A listening TCP socket on 127.0.0.1 for the test servers written on
// plain sockets.
#pragma once

namespace imgfill::testnet {

// Opens a socket listening on 127.0.0.1 at a port the system picks, with
// `backlog` pending connections; stores the port in *port and returns the
// socket. A test cannot go on without it: on failure it prints "WHO:
// cannot listen on 127.0.0.1" and aborts.
int listenOnLoopback(int backlog, const char* who, int* port);

}  // namespace imgfill::testnet
