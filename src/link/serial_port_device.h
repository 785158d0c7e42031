#pragma once
// The operating system's side of a serial port: open it for exclusive use, set its line, read, write
// and wait. CSerialComm is written against this, so it can run on a fake port as well as a real one.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vq {

enum class DeviceResult {
  Ok,
  NotFound,     // no such device
  Denied,       // this user may not open it
  Busy,         // in use elsewhere
  Unsupported,  // not a serial port, or a line setting it cannot take
  Failed,
};

enum class WaitResult {
  Readable,  // bytes (or at least a wake-up from the port) are there
  Woken,     // Wake() was called
  Hangup,    // the device went away (USB unplugged) or the port failed
};

// What the reader waits for. With the ring full it waits for room alone: the port's bytes stay with
// the kernel until there is somewhere to put them.
enum class WaitFor {
  PortOrWake,  // bytes on the port, or Wake()
  WakeOnly,    // Wake() only
};

// Takes received bytes on the UI thread: stores what fits into the channel's ring, posts WM_SERIAL_RX and
// returns the count it took.
using SerialSink = std::function<std::size_t(const std::uint8_t* bytes, std::size_t count)>;

class SerialPortDevice {
 public:
  virtual ~SerialPortDevice() = default;

  // Opens the port for exclusive use and without becoming its controlling terminal.
  virtual DeviceResult Open(const std::string& path) = 0;
  // Raw 8N1 at the baud rate, XON/XOFF off, hardware flow control as the driver had it, both queues
  // flushed. Unsupported for a rate the port cannot take.
  virtual DeviceResult Configure(int baudRate) = 0;
  // Makes the wake-up channel the reader thread waits on; false when it cannot be made.
  virtual bool PrepareWait() = 0;
  // Reader thread: blocks until what it waits for comes.
  virtual WaitResult Wait(WaitFor what) = 0;
  // Any thread: ends the reader's current or next Wait with Woken.
  virtual void Wake() = 0;
  // Reader thread: up to size bytes that are there now; 0 when none, -1 when the port failed.
  virtual long Read(std::uint8_t* buffer, std::size_t size) = 0;
  // Writes all bytes unless the deadline passes or the port fails; returns the count written.
  virtual std::size_t Write(const std::uint8_t* bytes, std::size_t length,
                            std::chrono::milliseconds deadline) = 0;
  // Discards both queues and closes the port and the wake-up channel (and lets go of a sink).
  virtual void Close() = 0;

  // A device that delivers its bytes itself on the UI thread (a test double in virtual time) keeps the
  // sink and returns true; the channel then starts no reader thread, and Wait and Read are never called.
  // The device keeps what the sink did not take and offers it again after Wake(), which the ring calls
  // once the consumer has made room.
  virtual bool DeliverInline(SerialSink /*sink*/) { return false; }
};

// The POSIX serial port (termios, TIOCEXCL and flock, poll on the port and an eventfd).
std::unique_ptr<SerialPortDevice> MakeSystemSerialPortDevice();

}  // namespace vq
