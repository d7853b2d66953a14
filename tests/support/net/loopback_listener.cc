/*
 * Creates the loopback listening socket that the test servers share, and reports the port it
 * received.
 */
#include "support/net/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>

namespace imgfill::testnet {

int listenOnLoopback(int backlog, const char* who, int* port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // sin_port stays 0, which makes bind() pick a free port; getsockname() then reads it back into
  // addr.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The checks run left to right, so a failed socket() stops before bind().
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, backlog) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::fprintf(stderr, "%s: cannot listen on 127.0.0.1\n", who);
    std::abort();
  }
  *port = ntohs(addr.sin_port);
  return listener;
}

}  // namespace imgfill::testnet
