#pragma once
// The firmware download wizard, CDownloadMain, and its controller: it finds the unit on the chosen
// link, identifies it, restarts it into its boot loader when it runs its application, keeps the link
// alive, tells its pages what it learns, and then writes the image into the unit.
//
// It talks to its pages and to the TCP/IP connection dialog only by posted messages, which it sees in
// its pre-translation on their way to the page. The pages' side:
//   WM_PAGE1_READY..3  wParam the page's window, once, when the page is made
//   WM_SET_LINK        wParam the LinkType (0 USB, 1 TCP/IP, 2 RS232)
//   WM_DL_SET_IMAGE    wParam the payload size; the payload bytes travel in the message as its own copy
//                      (never a pointer into the page's image, which a later load would replace). The
//                      controller keeps them as one immutable object and sends exactly those bytes: an
//                      image that arrives once the download has started is ignored until it has ended.
//   WM_DL_SET_VERSION, WM_DL_SET_DATE   the text as the message's payload
//   WM_TCP_TARGET      wParam the port, the payload the address text (from the TCP/IP dialog)
// and its answers:
//   WM_DEV_NAME, WM_DEV_UNIT_NAME, WM_DEV_BOOT_VERSION, WM_DEV_APP_VERSION, WM_DEV_RELEASE_DATE
//                      the reply body as the payload text, exactly as the unit sent it
//   WM_DEV_LOST        to pages 1 and 2
//   WM_BLOCK_TOTAL     wParam the block count;  WM_BLOCK_PROGRESS wParam blocks sent, lParam the byte
//                      offset reached (0 after the last block);  WM_PROGRESS_TEXT the text as payload
//
// One download runs per wizard: once it has ended (completed, or failed on the way) a new one needs
// the wizard opened again, as the text on the progress page tells the user. UI thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "firmware/download_transfer.h"
#include "link/port_identity.h"
#include "link/port_source.h"
#include "link/serial_port_list.h"
#include "link/unit_search.h"
#include "link/wizard_link.h"
#include "protocol/request_sender.h"
#include "shell/wizard_dialog.h"

namespace vq {

class CDownloadMain : public CWizardDialog {
 public:
  static constexpr int TIMER_LINK = 1;
  static constexpr int TIMER_DOWNLOAD = 2;
  static constexpr int TIMER_FINISH = 3;
  static constexpr int TIMER_WATCHDOG = 4;
  static constexpr int TIMER_RECONNECT = 10;
  // The short rest the unit needs before each new block, as a one-shot timer so the window keeps
  // handling its messages meanwhile.
  static constexpr int TIMER_BLOCK_PAUSE = 11;
  static constexpr int kBlockPauseMs = 10;

  static constexpr int kStatusId = 1039;

  // The states of TIMER_LINK.
  enum LinkStates : int {
    kFindPorts = 0,
    kTryPort = 1,
    kOpen = 2,
    kReadDeviceName = 3,
    kWaitDeviceName = 4,
    kWaitUnitName = 5,
    kWaitBootVersion = 6,
    kWaitAppVersion = 7,
    kWaitReleaseDate = 9,
    kKeepAlive = 91,
    kRestartUnit = 92,
    kWaitRestart = 93,
    kWaitReconnect = 102,
    // Closing: the unit this wizard restarted into its boot loader is started in its application
    // again before the link closes, so it is not left without video.
    kReturnToApplication = 110,
  };

  // The wizard's reach into the system, replaceable for tests: serial devices, sockets, port list.
  explicit CDownloadMain(const WizardLink::SerialDeviceFactory& serialDevices = MakeSystemSerialPortDevice,
                         SocketApi& sockets = SystemSocketApi(),
                         std::unique_ptr<PortSource> portSource = MakeSystemPortSource());
  ~CDownloadMain() override;

  // A fresh wizard with its pages, ready for ui::OpenModal; the given ports are tried first.
  static std::unique_ptr<CDownloadMain> Make(std::vector<std::string> givenPorts = {});

  // Ports named by the user (--port), tried before those the system lists. Call before it opens.
  void SetGivenPorts(std::vector<std::string> paths);
  const std::vector<std::string>& GivenPorts() const { return GivenPorts_; }
  // Tries the given ports alone (and a given port back under another name after the restart), none
  // that the system lists besides. Call before it opens.
  void SetOnlyGivenPorts() { PortList_.SetOnlyGiven(true); }

  bool PreTranslateMessage(ui::Message& message) override;

  // Which of pages 1 and 2 hear of a value the unit told: a set of these bits.
  enum PageBits : unsigned { kToPage1 = 1, kToPage2 = 2 };
  static unsigned PagesFor(protocol::ReplyMeaning meaning);

  int LinkState() const { return LinkState_; }
  protocol::LinkType GetLinkType() const { return LinkType_; }
  bool Connected() const { return Connected_; }
  // This wizard restarted the unit into its boot loader and has not asked it for an image since.
  bool StoppedUnit() const { return StoppedUnit_; }
  // The unit took the download request: from here on it holds part of an image until the end.
  bool TransferStarted() const { return TransferStarted_; }
  bool DownloadComplete() const { return DownloadComplete_; }
  CTcpClient& TcpClient() { return Link_.Tcp(); }

 protected:
  bool OnInitDialog() override;
  void OnWizardClose(int controlId) override;
  void OnTimer(int timerId) override;
  void OnDestroy() override;

 private:
  // Channels and replies.
  void OnReceived(const std::vector<std::uint8_t>& bytes);
  void OnReply(const protocol::ReplyEffect& effect);
  void OnTransferByte(std::uint8_t byte);
  void OnTcpConnectDone(const ui::Message& message);
  void OnTcpReconnect();

  // Pages.
  void OnSetLink(std::uintptr_t linkType);
  void OnSetImage(const ui::Message& message);
  void PostToPages(std::uint32_t message, unsigned pages, const std::string& text = {});
  void PostToPage3(std::uint32_t message, std::uintptr_t w, std::intptr_t l = 0, std::string text = {});

  // TIMER_LINK, a function per state, and their helpers.
  void OnLinkTick();
  void FindPortsTick();
  void TryPortTick();
  void OpenTick();
  void ReleaseDateTick();
  void KeepAliveTick();
  void RestartTick();
  void WaitRestartTick();
  void LinkLost();
  void CloseLink();
  // Cancel and Finish: the link closes and the wizard ends, once a unit this wizard stopped is running again.
  void Close();
  void ReturnTick();
  void ApplyNextRule();
  bool PageOneOrTwoOnShow() const { return CurrentPageIndex() == 0 || CurrentPageIndex() == 1; }
  int ConnectedPeriod() const;
  void ShowStatus(const char* text);
  void EnableFinish(bool on);

  // The download.
  void StartDownload();
  void OnDownloadTick();
  void OnFinishTick();
  void OnWatchdogTick();
  // The watchdog's end of a download: the restart text, the link closed, the download over.
  void WatchdogEnd();
  void OnBlockPauseEnd();
  void Completion();
  void FinishingFailed();
  // Stops every timer and state of the download; it cannot start again (see the top of the file).
  void EndDownload();

  std::vector<std::string> GivenPorts_;
  // The USB port the unit was on when it was asked to restart: the search after the restart tries the
  // port with that identity first, since the kernel may give the returning device another name.
  std::optional<UsbIdentity> LeftPort_;
  WizardLink Link_;
  CSerialPortList PortList_;
  protocol::RequestSender Sender_;
  protocol::RequestSender::Sinks Sinks_;
  DownloadTransfer Transfer_;

  protocol::LinkType LinkType_ = protocol::LinkType::Usb;
  int LinkState_ = kFindPorts;
  PortSearch Search_;
  int KeepAlive_ = 0;
  ConnectingAnimation Animation_;
  bool Connected_ = false;
  bool BootToken_ = false;
  // This wizard restarted the unit into its boot loader and has not yet asked it for an image.
  bool StoppedUnit_ = false;
  bool Closing_ = false;

  ui::WindowId Page1_ = 0;
  ui::WindowId Page2_ = 0;
  ui::WindowId Page3_ = 0;
  ui::WindowId TcpDialog_ = 0;

  // The payload page 2 handed over last, and the one the running download sends: one immutable copy,
  // shared, so starting a download copies nothing and nothing can change it under the transfer.
  using Payload = std::shared_ptr<const std::vector<std::uint8_t>>;
  Payload Loaded_;
  bool ImageLoaded_ = false;
  std::string Version_;
  std::string ReleaseDate_;
  Payload Sending_;
  std::string SendingVersion_;
  std::string SendingDate_;

  std::string TargetAddress_;
  int TargetPort_ = 0;
  ConnectingAnimation ReconnectAnimation_;  // while it reconnects after the restart

  // TIMER_DOWNLOAD: the download request goes out, then its acceptance is waited for.
  enum class DownloadStep { Request, WaitAccepted };
  // TIMER_FINISH: the image's version and date are saved, then the unit returns to its application.
  enum class FinishStep { SaveVersion, WaitVersionSaved, WaitDateSaved, WaitReturned };
  DownloadStep DownloadStep_ = DownloadStep::Request;
  FinishStep FinishStep_ = FinishStep::SaveVersion;
  int Watchdog_ = 0;
  bool DownloadStarted_ = false;
  bool TransferStarted_ = false;
  bool DownloadRunning_ = false;
  bool DownloadComplete_ = false;
  bool WatchdogFired_ = false;
  std::vector<std::uint8_t> HeldBytes_;  // received during the pause before a block
};

}  // namespace vq
