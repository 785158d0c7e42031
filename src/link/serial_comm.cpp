/*
 * Runs one serial port: opens and configures the device, puts received bytes into the ring and
 * tells the UI loop about them. The bytes come from a reader thread that waits on the device or,
 * when the device delivers inline, through Deliver. Both ways end in a posted WM_SERIAL_RX, and a
 * slot freed in a full ring wakes the device. Open, Close and Write belong to the UI thread.
 */
#include "link/serial_comm.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "link/link_timeline.h"
#include "shell/messages.h"
#include "shell/notify_windows.h"
#include "ui/event_loop.h"
#include "ui/services.h"

namespace vq {

CSerialComm::CSerialComm(std::unique_ptr<SerialPortDevice> device) : Device_(std::move(device)) {}

CSerialComm::~CSerialComm() { Close(); }

std::chrono::milliseconds CSerialComm::WriteDeadline(int baudRate, std::size_t length) {
  if (baudRate <= 0) return kWriteMargin;
  const long long bits = 10LL * static_cast<long long>(length);
  return std::chrono::milliseconds((bits * 1000 + baudRate - 1) / baudRate) + kWriteMargin;
}

bool CSerialComm::Open(const std::string& portPath, int baudRate, std::uint16_t notifyId) {
  UiThread_.Check("CSerialComm::Open");
  Close();  // a second reader never runs beside the first
  NotifyId_ = notifyId;
  PortPath_ = portPath;
  BaudRate_ = baudRate;
  LastOpenResult_ = Device_->Open(portPath);
  if (LastOpenResult_ != DeviceResult::Ok) return false;
  LastOpenResult_ = Device_->Configure(baudRate);
  if (LastOpenResult_ != DeviceResult::Ok) {
    // Open_ is still false, so Close would not close the device later.
    Device_->Close();
    return false;
  }
  Open_ = true;
  Loop_ = ui::EventLoop::Current();
  Ring_.OnRoom([device = Device_.get()] { device->Wake(); });
  // A device that delivers on the UI thread itself needs no reader.
  const auto sink = [this](const std::uint8_t* bytes, std::size_t count) { return Deliver(bytes, count); };
  if (Device_->DeliverInline(sink)) return true;
  bool started = Device_->PrepareWait();
  if (started) {
    // Set before the thread starts, or its first loop test could find false and end it at once.
    Running_.store(true);
    try {
      Reader_ = std::thread([this] { SerialWatchThread(); });
    } catch (const std::system_error&) {
      started = false;
    }
  }
  if (!started) {
    ui::ShowMessageBox(nullptr, "Error while creating SerialWatchThread, " + PortPath_);
    Close();
    return false;
  }
  return true;
}

void CSerialComm::Close() {
  UiThread_.Check("CSerialComm::Close");
  // The flag falls before the wake, so the woken reader finds it false and leaves. It is joined
  // before the device closes, so it never waits on or reads a closed one.
  Running_.store(false);
  if (Reader_.joinable()) {
    Device_->Wake();
    Reader_.join();
  }
  if (Open_) Device_->Close();
  Open_ = false;
  Ring_.OnRoom(nullptr);
}

std::size_t CSerialComm::Write(const std::uint8_t* bytes, std::size_t length) {
  UiThread_.Check("CSerialComm::Write");
  if (!Open_ || length == 0) return 0;
  return Device_->Write(bytes, length, WriteDeadline(BaudRate_, length));
}

std::size_t CSerialComm::Write(std::string_view text) {
  return Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void CSerialComm::SerialWatchThread() {
  std::array<std::uint8_t, 1024> buffer;
  while (Running_.load()) {
    const std::size_t room = Ring_.Room();
    if (room == 0) {
      // Full: the kernel keeps the rest until the UI thread has taken some.
      if (Ring_.ArmRoomWait()) {
        const WaitResult r = Device_->Wait(WaitFor::WakeOnly);
        Ring_.DisarmRoomWait();
        if (r == WaitResult::Hangup) break;
      }
      continue;
    }
    const WaitResult r = Device_->Wait(WaitFor::PortOrWake);
    if (r == WaitResult::Woken) continue;  // Close, or room made: the loop test decides
    if (r == WaitResult::Hangup) break;    // the device is gone; the wizard's time-outs notice
    // Reading no more than room lets Store take everything: only this thread fills the ring, so
    // the room can only have grown since.
    const long n = Device_->Read(buffer.data(), std::min(room, buffer.size()));
    if (n < 0) break;
    if (n > 0) MarkLinkMoment(LinkMoment::Received, static_cast<std::size_t>(n), buffer[0]);
    Ring_.Store(buffer.data(), static_cast<std::size_t>(n));
    PostReceived();
  }
}

std::size_t CSerialComm::Deliver(const std::uint8_t* bytes, std::size_t count) {
  const std::size_t stored = Ring_.Store(bytes, count);
  // The rest stays with the device until GetByte makes room; room already there means offer it again.
  if (stored < count && !Ring_.ArmRoomWait()) Device_->Wake();
  PostReceived();
  return stored;
}

void CSerialComm::PostReceived() {
  if (Loop_) Loop_->Post(ui::Message{g_hSerialNotifyWnd.load(), WM_SERIAL_RX, NotifyId_, 0, {}});
}

}  // namespace vq
