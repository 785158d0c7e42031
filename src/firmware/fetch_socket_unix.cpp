#include "firmware/fetch_socket.h"

#include <sys/socket.h>
#include <unistd.h>

namespace vq {

curl_socket_t OpenFetchSocket(const curl_sockaddr& address) {
  // Close-on-exec: a program started by another thread meanwhile must not inherit the connection.
  const int fd = ::socket(address.family, address.socktype | SOCK_CLOEXEC, address.protocol);
  return fd < 0 ? CURL_SOCKET_BAD : fd;
}

bool CloseFetchSocket(curl_socket_t socket) { return ::close(socket) == 0; }

}  // namespace vq
