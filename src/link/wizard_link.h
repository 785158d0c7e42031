#pragma once
// The link of an open wizard: its serial channel and its TCP client, owned here so both wizards move
// bytes the same way. The wizard keeps its own state machine; this only opens, sends, receives and
// closes, and remembers which channel is open.
//
// Attach points g_hSerialNotifyWnd and g_hTcpNotifyWnd at the owner's window; the link clears them
// again when it goes (if they still name that window), after closing both channels. The TCP client is
// lent to the TCP/IP connection dialog; when its connect succeeds the wizard calls StartTcp.
//
// UI thread only, like the channels' own calls; a debug build aborts when Attach, OpenSerial,
// StartTcp, Send, Close or TakeReceived runs on another.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/serial_comm.h"
#include "link/port_source.h"
#include "link/serial_port_device.h"
#include "link/socket_api.h"
#include "link/tcp_client.h"
#include "ui/message.h"
#include "ui/thread_checker.h"

namespace vq {

class WizardLink {
 public:
  using SerialDeviceFactory = std::function<std::unique_ptr<SerialPortDevice>()>;
  static constexpr std::uint16_t kSerialNotifyId = 8;

  explicit WizardLink(const SerialDeviceFactory& serialDevices = MakeSystemSerialPortDevice,
                      SocketApi& sockets = SystemSocketApi());
  ~WizardLink();
  WizardLink(const WizardLink&) = delete;
  WizardLink& operator=(const WizardLink&) = delete;

  // The channels' notifications go to this window from now on.
  void Attach(ui::WindowId owner);

  // Opens the serial port; a port that fails to open is closed again at once, ready for the next.
  // A path guessed rather than given or listed may well be missing: with mayBeMissing its absence is no
  // news and leaves OpenFailure as it was. A "usb:SERIAL" opens the one listed port with that serial
  // number, looked up now; none or several is a failure that OpenFailure explains.
  bool OpenSerial(const std::string& portPath, int baudRate, bool mayBeMissing = false);
  // Where "usb:SERIAL" is looked up: the system's ports unless the owner has a list of its own.
  using PortLister = std::function<std::vector<ComPortInfo>()>;
  void SetPortLister(PortLister lister) { PortLister_ = std::move(lister); }
  // Since the last open that failed at the port: "path: why" for the status line. Empty once a port
  // opens or the link is closed.
  const std::string& OpenFailure() const { return OpenFailure_; }
  // The client to lend to the TCP/IP connection dialog.
  CTcpClient& Tcp() { return Tcp_; }
  CSerialComm& Serial() { return Serial_; }
  // After a successful connect: the connection stands and its receive thread runs. True when it does.
  bool StartTcp();
  // On WM_TCP_CLOSED: the connection is no longer counted as open (the socket stays until Close).
  void TcpClosed() { TcpOpen_ = false; }

  bool SerialOpen() const { return SerialOpen_; }
  bool TcpOpen() const { return TcpOpen_; }

  // Over whichever channel is open; the count taken (0 when none is). Sent and received bytes go to the
  // wire trace when one is set. Never waits without bound: a serial write has its deadline, a TCP send
  // CTcpClient::kSendDeadline (one the unit does not take ends the connection: WM_TCP_CLOSED).
  std::size_t Send(std::string_view bytes);
  // Closes whichever channel is open. A TCP client that is not counted as open is left alone: it may be
  // the TCP/IP connection dialog's pending attempt.
  void Close();

  // Given any message the owner gets: for WM_SERIAL_RX (the ring drained) and WM_TCP_RX (the block it
  // carries) puts the bytes that arrived into bytes, replacing what was there, and returns true; false
  // for every other message.
  bool TakeReceived(const ui::Message& message, std::vector<std::uint8_t>& bytes);

  // After asking the unit to restart, the controller waits with a long timer period and arms this;
  // the next tick takes it and sets the usual period back.
  void ArmRestorePeriod() { RestorePeriod_ = true; }
  bool TakeRestorePeriod() {
    const bool armed = RestorePeriod_;
    RestorePeriod_ = false;
    return armed;
  }

 private:
  void TraceReceived(const std::vector<std::uint8_t>& bytes) const;

  CSerialComm Serial_;
  CTcpClient Tcp_;
  ui::WindowId Owner_ = 0;
  bool SerialOpen_ = false;
  bool TcpOpen_ = false;
  bool RestorePeriod_ = false;
  std::string OpenFailure_;
  PortLister PortLister_;
  std::string TraceName_;  // how the trace names the open link: "serial PATH" or "tcp ADDR:PORT"
  ui::ThreadChecker UiThread_;
};

}  // namespace vq
