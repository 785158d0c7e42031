#pragma once
// One serial port for the wizard that holds it: opened for exclusive use, written from the UI thread,
// and read by its own thread, SerialWatchThread, which moves the bytes into the receive ring and posts
// WM_SERIAL_RX (wParam the notification id) to g_hSerialNotifyWnd. The wizard then drains the ring
// with GetByte on the UI thread.
//
// Open, Close, Write and GetByte are for the UI thread (a debug build aborts on another). Close (and so the destructor and a second
// Open) ends and joins the reader thread before it lets the port go. A device that delivers inline (a
// test double in virtual time) gets no reader thread: it hands its bytes to the ring on the UI thread.
//
// Every write has a deadline from its length and the baud rate, so a port whose far end stopped reading
// ends in a short write instead of a frozen window.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "link/rx_ring.h"
#include "link/serial_port_device.h"
#include "ui/thread_checker.h"

namespace ui {
class EventLoop;
}

namespace vq {

class CSerialComm {
 public:
  explicit CSerialComm(std::unique_ptr<SerialPortDevice> device = MakeSystemSerialPortDevice());
  ~CSerialComm();
  CSerialComm(const CSerialComm&) = delete;
  CSerialComm& operator=(const CSerialComm&) = delete;

  // Opens and configures the port and starts the reader; a port that is open is closed first.
  bool Open(const std::string& portPath, int baudRate, std::uint16_t notifyId);
  void Close();
  bool IsOpen() const { return Open_; }
  // Writes the bytes; returns the count written (short when the write deadline passed).
  std::size_t Write(const std::uint8_t* bytes, std::size_t length);
  std::size_t Write(std::string_view text);
  // Takes the oldest received byte; false when there is none.
  bool GetByte(std::uint8_t& out) {
    UiThread_.Check("CSerialComm::GetByte");
    return Ring_.GetByte(out);
  }
  RxRing& Ring() { return Ring_; }

  const std::string& PortPath() const { return PortPath_; }
  std::uint16_t NotifyId() const { return NotifyId_; }
  // Why the last Open failed at the port (Ok when it got past the port).
  DeviceResult LastOpenResult() const { return LastOpenResult_; }

  // The time the line needs for the bytes (10 bits each at the baud rate), plus a margin for the driver.
  static constexpr std::chrono::milliseconds kWriteMargin{100};
  static std::chrono::milliseconds WriteDeadline(int baudRate, std::size_t length);

 private:
  void SerialWatchThread();
  // Stores what fits and posts WM_SERIAL_RX; when the ring is full, asks the consumer for a wake-up.
  std::size_t Deliver(const std::uint8_t* bytes, std::size_t count);
  void PostReceived();

  std::unique_ptr<SerialPortDevice> Device_;
  std::string PortPath_;
  std::atomic<bool> Running_{false};
  std::thread Reader_;
  std::uint16_t NotifyId_ = 0;
  int BaudRate_ = 0;
  bool Open_ = false;
  DeviceResult LastOpenResult_ = DeviceResult::Ok;
  ui::EventLoop* Loop_ = nullptr;  // taken on the UI thread at Open; the reader posts through it
  RxRing Ring_;                    // keeps its bytes across Close and Open
  ui::ThreadChecker UiThread_;
};

}  // namespace vq
