// The few operating-system calls vqsim makes: sockets, the pseudo-terminal, one poll, the stop wake-up,
// stop requests from outside and files replaced whole. Everything above this works on Handles and
// the outcomes below, never on errno or the system's own types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "unit.h"

namespace vqsim::os {

// A descriptor or a socket; wide enough for either.
using Handle = std::uintptr_t;
inline constexpr Handle kNoHandle = ~Handle{0};

inline bool IsOpen(Handle handle) { return handle != kNoHandle; }
// Closes it if open and marks it closed.
void Close(Handle& handle);

// Process start: what the system needs before the first socket (and a write to a gone peer must not
// end the process). False with a one-line reason.
bool StartNetworking(std::string& error);
// Calls stop (from a signal handler or another thread: it must be safe there) on Ctrl-C and the like.
void CatchStopRequests(void (*stop)());
// While it lives, timed waits end as close to when they were asked as the system can.
class FineTimers {
 public:
  FineTimers();
  ~FineTimers();
  FineTimers(const FineTimers&) = delete;
  FineTimers& operator=(const FineTimers&) = delete;
};

// "a.b.c.d", nothing else.
bool ParseIpv4(const std::string& text, Ipv4& address);

// A non-blocking listening TCP socket; bound holds the port the system chose for port 0.
// False with a one-line reason ("socket: ..." or "cannot listen on ADDR:PORT: ...").
bool Listen(Ipv4 address, std::uint16_t port, Handle& listener, std::uint16_t& boundPort, std::string& error);

enum class IoStatus {
  Done,        // Count bytes moved (a new handle, for Accept)
  WouldBlock,  // nothing now, try after the next poll
  Ended,       // the peer closed (reads only)
  Failed,
  Shortage,    // out of descriptors or buffers (Accept only): try again later
};
struct IoResult {
  IoStatus Status = IoStatus::Failed;
  std::size_t Count = 0;
};

// A non-blocking connection with TCP_NODELAY (the unit answers byte-sized requests at once).
Handle Accept(Handle listener, IoStatus& status);
IoResult Read(Handle handle, char* buffer, std::size_t size);
IoResult Write(Handle handle, const char* bytes, std::size_t size);
// To a socket whose peer may be gone; a send of nothing is a failure.
IoResult Send(Handle handle, const char* bytes, std::size_t size);

// The reason --serial cannot work here, or nullptr where it can.
const char* SerialUnavailable();
// A raw pseudo-terminal: master for the unit's side, slave held open so the line never hangs up;
// path is the slave's name and linkPath, if not empty, a symlink made to it.
bool OpenSerial(const std::string& linkPath, Handle& master, Handle& slave, std::string& path,
                std::string& error);
void RemoveSerialLink(const std::string& linkPath);

inline constexpr short kReadable = 1;
inline constexpr short kWritable = 2;
inline constexpr short kHangUp = 4;
inline constexpr short kError = 8;

struct Watch {
  Handle What = kNoHandle;  // left out when not open
  short Wanted = 0;         // kReadable, kWritable
  short Seen = 0;           // set by Wait; kHangUp and kError come unasked
};

// Waits until something wanted happens or left has passed (nullopt: no limit). False on a failure
// other than an interruption.
bool Wait(std::vector<Watch>& watches, std::optional<Time> left);

// Readable once Notify was called; Notify is safe from a signal handler or another thread.
class StopChannel {
 public:
  StopChannel() = default;
  ~StopChannel();
  StopChannel(const StopChannel&) = delete;
  StopChannel& operator=(const StopChannel&) = delete;

  bool Open(std::string& error);
  Handle Watched() const { return Read_; }
  void Notify() const;

 private:
  Handle Read_ = kNoHandle;
  Handle Write_ = kNoHandle;
};

// Writes bytes to path + ".part" and renames it over path, so a reader never sees half a file.
bool WriteWhole(const std::string& path, const std::string& bytes);

}  // namespace vqsim::os
