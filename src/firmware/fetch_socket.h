#pragma once
// The operating system's side of the web fetch's sockets. The fetch opens and closes them itself,
// rather than leaving it to libcurl, so that each step shows as a status text; CWebFetch makes no
// system calls of its own, so another system adds a file beside fetch_socket_unix.cpp.

#include <curl/curl.h>

namespace vq {

// A socket for the address libcurl is about to connect to, kept from programs that this process
// starts meanwhile; CURL_SOCKET_BAD when none can be had.
curl_socket_t OpenFetchSocket(const curl_sockaddr& address);
// False when the system reports a failure to close it.
bool CloseFetchSocket(curl_socket_t socket);

}  // namespace vq
