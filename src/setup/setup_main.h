#pragma once
// The setup wizard, CSetupMain, and its controller. It finds the unit on the chosen link (the serial
// paths in turn, or the TCP connection the TCP/IP dialog makes), reads its identity for page 1,
// keeps the link alive while idle, notices when it is lost, runs the network and unit-name sequences,
// and carries the settings pages' matrix commands to the unit and the raw replies back.
//
// All of it runs from one window timer, TIMER_LINK, whose ticks act on SetupState, plus
// TIMER_RAW_REPLY, which hands raw replies to the settings pages every 50 ms. The pages, page 2's
// settings pages and the TCP/IP dialog post their messages to their own window (or to g_hSetupWnd);
// the controller sees them in its pre-translation on their way. Texts always travel as the message's
// own copy:
//   pages to the controller
//     WM_PAGE1_READY, WM_PAGE2_READY, WM_TCPDLG_READY   wParam the window
//     WM_SET_LINK                    wParam the LinkType
//     WM_SETUP_SAVE_UNIT_NAME        the name as the payload text
//     WM_SETUP_NET_SAVE              wParam the NetSettingsRecord* of the network page
//     WM_SETUP_*_REGISTER            wParam the window that takes the activations and replies
//     WM_SETUP_TAB_CHANGED           wParam the tab index
//     WM_SETUP_INPUT_STATUS          wParam the input index
//     WM_SETUP_INPUT_COMMAND, WM_SETUP_INPUT_NUDGE, WM_SETUP_COMMAND, WM_SETUP_SYSTEM_COMMAND
//                                    the command text as the payload
//   the controller to the pages
//     WM_DEV_*, WM_SETUP_NET_* values   the reply body as the payload text
//     WM_SETUP_*_REPLY               wParam the byte count, the raw bytes as the payload text
//
// UI thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/unit_search.h"
#include "link/wizard_link.h"
#include "protocol/request_sender.h"
#include "shell/net_settings_record.h"
#include "shell/wizard_dialog.h"

namespace vq {

// The serial device paths the setup wizard tries, in order: the given ones (--port), then the fixed
// ones /dev/ttyUSB0-9, /dev/ttyACM0-9 and /dev/ttyS0-9; each path once.
std::vector<std::string> SetupSerialPaths(const std::vector<std::string>& givenPorts);

class CSetupMain : public CWizardDialog {
 public:
  static constexpr int TIMER_LINK = 1;
  static constexpr int TIMER_RAW_REPLY = 5;
  static constexpr int kStatusId = 1038;

  static constexpr int kSerialPeriodMs = 50;
  static constexpr int kTcpPeriodMs = 150;
  static constexpr int kRestartPauseMs = 2000;  // after the unit took new network settings
  static constexpr int kRawReplyPeriodMs = 50;
  // The raw reply buffer holds this many bytes (and the terminator); more within one period are handed
  // over early, never dropped.
  static constexpr std::size_t kRawReplyMax = 9999;
  static constexpr std::size_t kPageCommandMax = 255;

  // The states of TIMER_LINK.
  enum SetupStates : int {
    kSearch = 1,
    kOpen = 2,
    kReadDeviceName = 3,
    kWaitDeviceName = 4,
    kWaitUnitName = 5,
    kWaitBootVersion = 6,
    kWaitAppVersion = 7,
    kWaitFpgaVersion = 8,
    kWaitReleaseDate = 9,
    // The network read.
    kReadMac = 10,
    kWaitMac = 11,
    kWaitIp = 12,
    kWaitMask = 13,
    kWaitGateway = 14,
    kWaitPort = 15,
    // The network write and apply.
    kSaveIp = 16,
    kWaitIpSaved = 18,
    kWaitMaskSaved = 19,
    kWaitGatewaySaved = 20,
    kWaitPortSaved = 21,
    kWaitApplied = 22,
    // The unit name.
    kSaveUnitName = 23,
    kWaitUnitNameSaved = 24,
    kIdle = 91,
    // A settings page's matrix request, sent on the next tick; then the wait for the page's next.
    kInputStatus = 95,
    kInputCommand = 96,
    kOutputCommand = 97,
    kSystemCommand = 99,
    kWaitPage = 101,
  };

  // The wizard's reach into the system, replaceable for tests: serial devices and sockets.
  explicit CSetupMain(const WizardLink::SerialDeviceFactory& serialDevices = MakeSystemSerialPortDevice,
                      SocketApi& sockets = SystemSocketApi());
  ~CSetupMain() override;

  // A fresh wizard with its pages, ready for ui::OpenModal; the given ports are tried first.
  static std::unique_ptr<CSetupMain> Make(const std::vector<std::string>& givenPorts = {});

  // The paths its search tries in turn; given before the wizard opens.
  void SetGivenPorts(const std::vector<std::string>& paths) {
    SerialPaths_ = SetupSerialPaths(paths);
    GivenPorts_ = paths;
  }
  const std::vector<std::string>& SerialPaths() const { return SerialPaths_; }
  // Only these paths, in this order: a search that must reach no other port (a unit looked for again
  // where it was). Given before the wizard opens.
  void SetOnlyPorts(const std::vector<std::string>& paths) {
    SerialPaths_ = paths;
    GivenPorts_ = paths;
  }

  bool PreTranslateMessage(ui::Message& message) override;

  // The page that hears of a value the unit told or a save it took: page 1 the identity and the name,
  // the network page the network values.
  enum class ValuePage { None, Page1, Network };
  static ValuePage PageFor(protocol::ReplyMeaning meaning);

  int SetupState() const { return SetupState_; }
  protocol::LinkType GetLinkType() const { return LinkType_; }
  int PortIndex() const { return Search_.Index(); }
  // Which token the unit last answered an open request with: true its boot loader's, false its
  // application's; none before any answer since the link was opened. The controller itself treats
  // both alike.
  std::optional<bool> InBootLoader() const { return InBootLoader_; }
  // The serial port whose open requests were answered with the bytes of a firmware transfer
  // (acknowledgements, never a token): a unit whose transfer was cut off, which no search can open
  // until it is powered off and on. None once a unit answers there with its token.
  const std::optional<std::string>& TransferReplyOn() const { return TransferReplyOn_; }
  CTcpClient& TcpClient() { return Link_.Tcp(); }

 protected:
  bool OnInitDialog() override;
  void OnWizardClose(int controlId) override;
  void OnTimer(int timerId) override;
  void OnDestroy() override;

 private:
  // ---- The link (setup_main.cpp) ----
  void OnReply(const protocol::ReplyEffect& effect);
  void OnTcpConnectDone(const ui::Message& message);
  void OnSetLink(std::uintptr_t linkType);
  void OnLinkTick();
  void SearchTick();
  void OpenTick();
  void IdleTick();
  // A wait for the acknowledgement of the request just sent: true once it came; otherwise one more
  // tick, and on the tick that finds 20 the link-lost routine.
  bool WaitDone();
  // In a chain of requests, each state waits for its request's answer and then sends the next.
  using NextRead = protocol::ChainStep<protocol::SetupRequestKind>;
  static const NextRead kIdentityReads[5];
  static const NextRead kNetworkReads[4];
  // False when the state is not in the chain.
  bool ReadChainTick(std::span<const NextRead> chain);
  void SendRead(protocol::SetupRequestKind kind, int nextState);
  void SendOpenAndIdle();
  void LinkLost();
  void CloseLink();
  int LinkPeriod() const;
  bool Tcp() const { return LinkType_ == protocol::LinkType::TcpIp; }
  void ShowStatus(const char* text);
  void PostToPage(ui::WindowId page, std::uint32_t message, const std::string* text = nullptr);

  // ---- Pages and matrix requests (setup_dispatch.cpp) ----
  bool OnDispatchMessage(const ui::Message& message);
  void OnTabChanged(std::uintptr_t index);
  void OnPageRequest(int state);
  void MatrixRequestTick();
  void SendMatrix(std::string_view text, protocol::SetupRequestKind rawMode);
  void OnRawByte(std::uint8_t byte);
  void OnRawReplyTick();
  // Hands what the raw buffer holds to the page whose mode it was collected in.
  void HandRawReply();

  // ---- Configuration sequences (setup_sequences.cpp) ----
  bool OnSequenceMessage(const ui::Message& message);
  // The sequences' states; false for a state that is not theirs.
  bool SequenceTick();
  void SendSave(protocol::SetupRequestKind kind, const std::array<std::uint8_t, 4>& value, int nextState);
  void Applied();

  std::vector<std::string> SerialPaths_ = SetupSerialPaths({});
  std::vector<std::string> GivenPorts_;  // the paths of --port: told about even when they are missing
  WizardLink Link_;
  protocol::RequestSender Sender_;
  protocol::RequestSender::Sinks Sinks_;

  protocol::LinkType LinkType_ = protocol::LinkType::Usb;
  int SetupState_ = kSearch;
  PortSearch Search_;
  int KeepAliveCounter_ = 0;
  bool UnitAnswered_ = false;
  std::optional<bool> InBootLoader_;
  std::string OpenReply_;  // what the port sent since it was opened, while no token came: its tail
  std::optional<std::string> TransferReplyOn_;
  bool FirstAnswerArmed_ = true;
  int AnimationCounter_ = 0;
  ConnectingAnimation Animation_;

  // Registered windows; 0 until they register.
  ui::WindowId Page1_ = 0;
  ui::WindowId Page2_ = 0;
  ui::WindowId TcpDialog_ = 0;
  ui::WindowId NetPage_ = 0;
  ui::WindowId InputSlot_ = 0;
  ui::WindowId OutputSlot_ = 0;
  ui::WindowId SystemSlot_ = 0;

  std::string PageCommandText_;
  int InputIndex_ = 0;
  std::string RawReply_;
  // The raw mode the held bytes were collected in.
  protocol::SetupRequestKind RawReplyMode_ = protocol::SetupRequestKind::Open;

  const NetSettingsRecord* NetRecord_ = nullptr;  // the network page's; it outlives the save
  std::string UnitName_;
};

}  // namespace vq
