/*
 * Keeps one wizard's serial and TCP channels behind a common send, receive and close. OpenSerial
 * and StartTcp set the open flags and the name used in the trace; Send and Close then act by those
 * flags alone. Received data comes the other way: the owner passes its window messages to
 * TakeReceived, which extracts and traces the bytes. Attach has to run before notifications can
 * reach the owner's window.
 */
#include "link/wizard_link.h"

#include <algorithm>
#include <cstring>

#include "link/port_diagnosis.h"
#include "link/link_timeline.h"
#include "link/port_identity.h"
#include "link/wire_trace.h"
#include "shell/messages.h"
#include "shell/notify_windows.h"

namespace vq {

namespace {
// Clears a notification handle only if it still names this window: a wizard opened after this one
// may already have taken it.
void Release(std::atomic<ui::WindowId>& handle, ui::WindowId owner) {
  // A failed exchange overwrites its first argument with the handle's current value, so it works
  // on a local copy.
  ui::WindowId expected = owner;
  handle.compare_exchange_strong(expected, 0);
}
}  // namespace

WizardLink::WizardLink(const SerialDeviceFactory& serialDevices, SocketApi& sockets)
    : Serial_(serialDevices()), Tcp_(sockets) {}

WizardLink::~WizardLink() {
  Close();
  if (Owner_ != 0) {
    Release(g_hSerialNotifyWnd, Owner_);
    Release(g_hTcpNotifyWnd, Owner_);
  }
}

void WizardLink::Attach(ui::WindowId owner) {
  UiThread_.Check("WizardLink::Attach");
  Owner_ = owner;
  g_hSerialNotifyWnd = owner;
  g_hTcpNotifyWnd = owner;
}

bool WizardLink::OpenSerial(const std::string& given, int baudRate, bool mayBeMissing) {
  UiThread_.Check("WizardLink::OpenSerial");
  std::string portPath = given;
  if (const auto serial = SerialNumberNamed(given)) {
    const SerialNumberMatch match = FindSerialNumber(PortLister_ ? PortLister_() : SystemPorts(), *serial);
    if (match.Path.empty()) {
      // A lookup without a match ends like a failed open: channel closed, flag cleared, so Send
      // cannot use an earlier port.
      Serial_.Close();
      SerialOpen_ = false;
      OpenFailure_ = given + ": " + match.Problem;
      return false;
    }
    portPath = match.Path;
  }
  SerialOpen_ = Serial_.Open(portPath, baudRate, kSerialNotifyId);
  if (SerialOpen_) {
    OpenFailure_.clear();
    TraceName_ = "serial " + portPath;
    return true;
  }
  Serial_.Close();
  const DeviceResult result = Serial_.LastOpenResult();
  // Only an absent port that was a guess stays silent; one that exists but will not open is
  // reported even with mayBeMissing.
  if (!(mayBeMissing && result == DeviceResult::NotFound)) {
    OpenFailure_ = portPath + ": " + PortOpenFailure(portPath, result);
  }
  return SerialOpen_;
}

bool WizardLink::StartTcp() {
  UiThread_.Check("WizardLink::StartTcp");
  Tcp_.SetSocketOpen();
  Tcp_.StartReceive();
  // The flag follows what the client reports after the start, so a receive that did not start
  // leaves the link closed to Send.
  TcpOpen_ = Tcp_.ReceiveActive();
  // The address is kept in network order: its bytes in memory are the dotted numbers in turn.
  const std::uint32_t address = Tcp_.Address();
  unsigned char bytes[4];
  std::memcpy(bytes, &address, sizeof bytes);
  TraceName_ = "tcp " + std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) +
               "." + std::to_string(bytes[3]) + ":" + std::to_string(Tcp_.AddressPort());
  return TcpOpen_;
}

std::size_t WizardLink::Send(std::string_view bytes) {
  UiThread_.Check("WizardLink::Send");
  std::size_t sent = 0;
  // Marked as the bytes are handed over: on the loopback the answer can be read before send returns.
  if (!bytes.empty() && (SerialOpen_ || TcpOpen_)) MarkLinkMoment(LinkMoment::Sent, bytes.size(), bytes[0]);
  // Serial takes precedence if both flags are set; the bytes never go out on both channels.
  if (SerialOpen_) {
    sent = Serial_.Write(bytes);
  } else if (TcpOpen_) {
    sent = Tcp_.Send(bytes);
  }
  // Traces just the part the channel took: if 4 of 10 bytes were accepted, the line shows those 4,
  // and with 0 Record writes nothing.
  if (WireTrace* trace = WireTraceSink()) trace->Record('>', TraceName_, bytes.substr(0, sent));
  return sent;
}

void WizardLink::TraceReceived(const std::vector<std::uint8_t>& bytes) const {
  if (!bytes.empty()) MarkLinkMoment(LinkMoment::Delivered, bytes.size(), bytes[0]);
  if (WireTrace* trace = WireTraceSink()) {
    trace->Record('<', TraceName_, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
}

void WizardLink::Close() {
  UiThread_.Check("WizardLink::Close");
  OpenFailure_.clear();
  // Only flagged channels are closed, so a second call does no more than clear the failure text.
  if (SerialOpen_) Serial_.Close();
  SerialOpen_ = false;
  if (TcpOpen_) Tcp_.Close();
  TcpOpen_ = false;
}

bool WizardLink::TakeReceived(const ui::Message& message, std::vector<std::uint8_t>& bytes) {
  UiThread_.Check("WizardLink::TakeReceived");
  if (message.Id == WM_SERIAL_RX) {
    bytes.clear();
    std::uint8_t b = 0;
    while (Serial_.GetByte(b)) bytes.push_back(b);
    TraceReceived(bytes);
    // True means the message was a receive notification, not that data came: bytes is empty if the
    // ring was already drained.
    return true;
  }
  if (message.Id == WM_TCP_RX) {
    // The count says how many of the block's bytes arrived.
    const auto& block = message.Bytes();
    // Bounds the count by the block's real size: a count of 10 with a 6-byte block copies 6.
    const std::size_t n = std::min<std::size_t>(message.WParam, block.size());
    bytes.assign(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
    TraceReceived(bytes);
    return true;
  }
  return false;
}

}  // namespace vq
