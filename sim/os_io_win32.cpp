/*
 * Puts the simulator's I/O layer on Winsock and the Windows console, with sockets as the one kind
 * of handle. StartNetworking must succeed before the socket calls, StopChannel's included. Winsock
 * error codes are sorted into the IoStatus values that callers act on, and Reason turns them into
 * text for messages. Wait sleeps in WSAPoll, and StopChannel ends that sleep through a socket that
 * sends to itself. The serial functions only report that there is no such link here.
 */
#include "os_io.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>

// Last: windows.h renames identifiers after it.
#include <winsock2.h>
#include <windows.h>
#include <mmsystem.h>

namespace vqsim::os {

namespace {

SOCKET Sock(Handle handle) { return static_cast<SOCKET>(handle); }
Handle FromSock(SOCKET s) { return s == INVALID_SOCKET ? kNoHandle : static_cast<Handle>(s); }

std::string Dotted(Ipv4 address, std::uint16_t port) {
  return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." + std::to_string(address[2]) +
         "." + std::to_string(address[3]) + ":" + std::to_string(port);
}

// The system's own words for a Winsock error, on one line.
std::string Reason(int code) {
  char text[512] = {};
  // The system text may hold placeholders such as %1; without IGNORE_INSERTS the call would look
  // for arguments, and none are passed. On failure length is 0, so the reason stays empty and the
  // last line falls back to "error" and the number.
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  std::string reason(text, length);
  // System messages end in a full stop and a line break, which would split the line the caller
  // builds around them.
  while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n' || reason.back() == ' ' ||
                             reason.back() == '.')) {
    reason.pop_back();
  }
  for (char& c : reason) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return reason.empty() ? "error " + std::to_string(code) : reason;
}

// Takes the code as an argument because a later Winsock call may replace the one WSAGetLastError
// returns.
bool Again(int code) { return code == WSAEWOULDBLOCK || code == WSAEINTR; }

bool MakeNonBlocking(SOCKET s) {
  u_long on = 1;
  return ioctlsocket(s, FIONBIO, &on) == 0;
}

void (*g_Stop)() = nullptr;

// Windows calls this on a thread of its own, so the function in g_Stop runs beside the main loop
// and must be fit for that. TRUE for Ctrl+C and Ctrl+Break keeps the default handler from ending
// the process.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      if (g_Stop) g_Stop();
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void Close(Handle& handle) {
  // Each handle here is a socket, so closesocket fits them all. The reset makes a second Close do
  // nothing.
  if (IsOpen(handle)) closesocket(Sock(handle));
  handle = kNoHandle;
}

bool StartNetworking(std::string& error) {
  WSADATA data{};
  const int code = WSAStartup(MAKEWORD(2, 2), &data);
  if (code != 0) {
    error = "cannot start Windows Sockets 2.2: " + Reason(code);
    return false;
  }
  return true;
}

void CatchStopRequests(void (*stop)()) {
  // Set before the handler is registered, since an event may come at once on another thread.
  g_Stop = stop;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

// The system's timer ticks every 15.6 ms unless asked for finer: the paced line needs whole milliseconds.
FineTimers::FineTimers() { timeBeginPeriod(1); }
// Has to pass the same value as the matching timeBeginPeriod, or the request for finer ticks is
// not taken back.
FineTimers::~FineTimers() { timeEndPeriod(1); }

// Four decimal parts of 0 to 255, no leading zeros, nothing around them.
bool ParseIpv4(const std::string& text, Ipv4& address) {
  // Built up apart from the output, so a failed parse leaves address as it was.
  Ipv4 parsed{};
  std::size_t part = 0;
  std::size_t digits = 0;
  unsigned value = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // One step past the end reads as a dot, which closes the last part like the others. "1.2.3."
    // therefore fails: the added dot finds no digits.
    const char c = i < text.size() ? text[i] : '.';
    if (c >= '0' && c <= '9') {
      // A second digit after a lone 0 is a leading zero: "0" passes, "01" stops at the 1.
      if (digits > 0 && value == 0) return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
      // Checked at each digit, so value never grows past 2559: "256" fails on its third digit.
      if (++digits > 3 || value > 255) return false;
    } else if (c == '.') {
      // Refuses an empty part, as in "1..2.3", and a fifth part, which would write past the end of
      // parsed.
      if (digits == 0 || part == 4) return false;
      parsed[part++] = static_cast<std::uint8_t>(value);
      digits = 0;
      value = 0;
    } else {
      return false;
    }
  }
  if (part != 4) return false;
  address = parsed;
  return true;
}

bool Listen(Ipv4 wanted, std::uint16_t port, Handle& listener, std::uint16_t& boundPort, std::string& error) {
  // Not inheritable: a child process holding a copy would keep the port in use after this one
  // closes it.
  const SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    error = "socket: " + Reason(WSAGetLastError());
    return false;
  }
  listener = FromSock(s);
  // Here a port reused is a port another program may take over too: this one stays ours alone.
  const BOOL one = TRUE;
  // Has to be set before bind to take effect.
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  std::memcpy(&address.sin_addr.s_addr, wanted.data(), 4);
  int length = sizeof address;
  if (!MakeNonBlocking(s) || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(s, 8) != 0 || getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The error code is read before Close, which may replace it.
    error = "cannot listen on " + Dotted(wanted, port) + ": " + Reason(WSAGetLastError());
    Close(listener);
    return false;
  }
  // With port 0 the system chose the port; getsockname has filled in the real one.
  boundPort = ntohs(address.sin_port);
  return true;
}

Handle Accept(Handle listener, IoStatus& status) {
  const SOCKET s = accept(Sock(listener), nullptr, nullptr);
  if (s == INVALID_SOCKET) {
    const int code = WSAGetLastError();
    // A shortage leaves the connection queued and the listener readable, so the caller needs to
    // pause rather than try again at once.
    status = code == WSAEMFILE || code == WSAENOBUFS ? IoStatus::Shortage
             : Again(code)                           ? IoStatus::WouldBlock
                                                     : IoStatus::Failed;
    return kNoHandle;
  }
  MakeNonBlocking(s);
  const BOOL one = TRUE;
  // Small answers go out at once instead of being held back to be joined with later ones.
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  status = IoStatus::Done;
  return FromSock(s);
}

namespace {
// recv and send take an int length, and a larger size would turn negative in the cast. Callers see
// a partial count and go on from there.
int Chunk(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, INT_MAX)); }
}  // namespace

IoResult Read(Handle handle, char* buffer, std::size_t size) {
  const int n = recv(Sock(handle), buffer, Chunk(size), 0);
  if (n > 0) return {IoStatus::Done, static_cast<std::size_t>(n)};
  if (n == 0) return {IoStatus::Ended, 0};
  return {Again(WSAGetLastError()) ? IoStatus::WouldBlock : IoStatus::Failed, 0};
}

IoResult Write(Handle handle, const char* bytes, std::size_t size) {
  const int n = send(Sock(handle), bytes, Chunk(size), 0);
  if (n > 0) return {IoStatus::Done, static_cast<std::size_t>(n)};
  // Nothing taken means try later here, while Send treats 0 as a failure.
  if (n == 0) return {IoStatus::WouldBlock, 0};
  return {Again(WSAGetLastError()) ? IoStatus::WouldBlock : IoStatus::Failed, 0};
}

IoResult Send(Handle handle, const char* bytes, std::size_t size) {
  const int n = send(Sock(handle), bytes, Chunk(size), 0);
  if (n > 0) return {IoStatus::Done, static_cast<std::size_t>(n)};
  if (n < 0 && Again(WSAGetLastError())) return {IoStatus::WouldBlock, 0};
  return {IoStatus::Failed, 0};
}

const char* SerialUnavailable() {
  return "the serial link is Linux only; use --tcp";
}

// Leaves both handles and the path as they were, so the caller has nothing to close.
bool OpenSerial(const std::string&, Handle&, Handle&, std::string&, std::string& error) {
  error = SerialUnavailable();
  return false;
}

void RemoveSerialLink(const std::string&) {}

bool Wait(std::vector<Watch>& watches, std::optional<Time> left) {
  static thread_local std::vector<WSAPOLLFD> fds;
  // from[j] is the index in watches of fds[j], needed because skipped watches make the two lists
  // differ in length.
  static thread_local std::vector<std::size_t> from;
  fds.clear();
  from.clear();
  // Only what is open and wanted goes to the system: it takes no placeholder entries.
  for (std::size_t i = 0; i < watches.size(); ++i) {
    watches[i].Seen = 0;
    if (!IsOpen(watches[i].What) || watches[i].Wanted == 0) continue;
    WSAPOLLFD entry{};
    entry.fd = Sock(watches[i].What);
    entry.events = static_cast<SHORT>(((watches[i].Wanted & kReadable) ? POLLRDNORM : 0) |
                                      ((watches[i].Wanted & kWritable) ? POLLWRNORM : 0));
    fds.push_back(entry);
    from.push_back(i);
  }
  // Rounded up to whole milliseconds: rounded down, a wait would end early and spin until it is due.
  INT timeout = -1;
  if (left) {
    // 1,500 microseconds become (1500 + 999) / 1000 = 2 ms, 1,000 stay 1 ms and 0 stays 0. A time
    // already past counts as 0, because WSAPoll takes a negative timeout as "for ever".
    const long long ms = (std::max<long long>(left->count(), 0) + 999) / 1000;
    timeout = static_cast<INT>(std::min<long long>(ms, INT_MAX));
  }
  // WSAPoll fails on an empty list, so the time is slept through instead. Nothing can cut this
  // sleep short, so a caller that wants to be stopped must watch its stop channel.
  if (fds.empty()) {
    Sleep(timeout < 0 ? INFINITE : static_cast<DWORD>(timeout));
    return true;
  }
  const int ready = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeout);
  // The Seen fields were cleared above, so an interrupted wait comes back as a wake with nothing
  // to do.
  if (ready == SOCKET_ERROR) return WSAGetLastError() == WSAEINTR;
  for (std::size_t j = 0; j < fds.size(); ++j) {
    const SHORT seen = fds[j].revents;
    watches[from[j]].Seen = static_cast<short>(((seen & (POLLRDNORM | POLLRDBAND)) ? kReadable : 0) |
                                               ((seen & POLLWRNORM) ? kWritable : 0) |
                                               ((seen & POLLHUP) ? kHangUp : 0) |
                                               ((seen & (POLLERR | POLLNVAL)) ? kError : 0));
  }
  return true;
}

StopChannel::~StopChannel() {
  Close(Read_);
  Close(Write_);
}

// A pipe is no socket and WSAPoll watches only sockets: a loopback datagram socket sent to itself is.
bool StopChannel::Open(std::string& error) {
  const SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    error = "stop socket: " + Reason(WSAGetLastError());
    return false;
  }
  Read_ = FromSock(s);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  // The order matters: bind with port 0 gets a free port, getsockname learns it, and connect aims
  // the socket at its own address. From then on it also takes datagrams only from itself.
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || !MakeNonBlocking(s)) {
    error = "stop socket: " + Reason(WSAGetLastError());
    Close(Read_);
    return false;
  }
  return true;
}

void StopChannel::Notify() const {
  if (!IsOpen(Read_)) return;
  const char byte = 's';
  // The datagram stays unread, so the socket stays readable and a stop sent before the wait begins
  // is still noticed.
  send(Sock(Read_), &byte, 1, 0);
}

bool WriteWhole(const std::string& path, const std::string& bytes) {
  const std::string temporary = path + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return false;
  }
  // Plain rename fails on Windows when the target exists; this flag replaces it. The block above
  // has closed the stream by now, as an open file could not be moved.
  return MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace vqsim::os
