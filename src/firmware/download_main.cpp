#include "firmware/download_main.h"

#include "firmware/download_pages.h"
#include "link/link_timeline.h"
#include "res/download_templates.h"
#include "res/download_texts.h"
#include "res/link_texts.h"
#include "res/wizard_frame.h"
#include "shell/messages.h"

namespace vq {

namespace {

using protocol::DownloadRequestKind;
using protocol::LinkType;
using protocol::WaitState;

constexpr int kWaitLimit = protocol::RequestSender::kWaitLimit;
constexpr int kSerialOpenAttempts = 3;
constexpr int kTcpOpenAttempts = 20;
constexpr int kKeepAliveEvery = 10;        // ticks
constexpr int kWatchdogStart = 30;         // watchdog ticks of 100 ms
constexpr int kSearchPeriodMs = 200;
constexpr int kSerialPeriodMs = 50;
constexpr int kTcpPeriodMs = 100;
constexpr int kSerialRestartWaitMs = 5000;
constexpr int kTcpRestartWaitMs = 10000;
constexpr int kReconnectPeriodMs = 1000;
constexpr int kDownloadPeriodMs = 50;
constexpr int kFinishPeriodMs = 100;
constexpr int kWatchdogPeriodMs = 100;
constexpr std::size_t kTargetAddressMax = 19;  // the address field holds 20 bytes with the terminator

constexpr const char* kApplicationText = "Connected to VOZUV-IZ unit!!!";
constexpr const char* kRebootingText = "Rebooting... Please wait around 10 seconds!!! ";
constexpr const char* kDisconnectedText = res::kDownloadLinkLostText;
const std::string kCompletedText = std::string(res::kDownloadCompletedText) + "\r\n";
const std::string kWatchdogText =
    std::string("\r\n") + res::kDownloadSilentText + "\r\n" + res::kDownloadRestartText + "\r\n";
constexpr const char* kReturningText = "Starting the unit's firmware again...";

// The identity, one read after the other; the last one's answer is waited for in kWaitReleaseDate.
constexpr protocol::ChainStep<DownloadRequestKind> kIdentityReads[] = {
    {CDownloadMain::kWaitDeviceName, DownloadRequestKind::ReadUN, CDownloadMain::kWaitUnitName},
    {CDownloadMain::kWaitUnitName, DownloadRequestKind::ReadBV, CDownloadMain::kWaitBootVersion},
    {CDownloadMain::kWaitBootVersion, DownloadRequestKind::ReadAV, CDownloadMain::kWaitAppVersion},
    {CDownloadMain::kWaitAppVersion, DownloadRequestKind::ReadRD, CDownloadMain::kWaitReleaseDate},
};

std::uint32_t MessageFor(protocol::ReplyMeaning meaning) {
  switch (meaning) {
    case protocol::ReplyMeaning::DeviceName: return WM_DEV_NAME;
    case protocol::ReplyMeaning::UnitName: return WM_DEV_UNIT_NAME;
    case protocol::ReplyMeaning::BootVersion: return WM_DEV_BOOT_VERSION;
    case protocol::ReplyMeaning::AppVersion: return WM_DEV_APP_VERSION;
    case protocol::ReplyMeaning::ReleaseDate: return WM_DEV_RELEASE_DATE;
    default: return 0;
  }
}

}  // namespace

CDownloadMain::CDownloadMain(const WizardLink::SerialDeviceFactory& serialDevices, SocketApi& sockets,
                             std::unique_ptr<PortSource> portSource)
    : CWizardDialog(res::DownloadMainTemplate()),
      Link_(serialDevices, sockets),
      PortList_(std::move(portSource)),
      Sender_(protocol::RequestSender::Side::Download, [this](std::string_view bytes) { Link_.Send(bytes); }),
      Transfer_(DownloadTransfer::Hooks{
          .Write = [this](std::string_view bytes) { Link_.Send(bytes); },
          .PauseBeforeBlock = [this] { SetOneShotTimer(TIMER_BLOCK_PAUSE, kBlockPauseMs); },
          .BlockDone =
              [this](int blocksSent, int offset) {
                PostToPage3(WM_BLOCK_PROGRESS, static_cast<std::uintptr_t>(blocksSent), offset);
              },
          .Finished =
              [this] {
                SetTimer(TIMER_FINISH, kFinishPeriodMs);
                FinishStep_ = FinishStep::SaveVersion;
                // Parser at its start, Bracketed again, the kind and the wait cleared.
                Sender_.Reset();
              },
      }) {
  // A port given as usb:SERIAL is looked up in the list this search made, not in another reading.
  Link_.SetPortLister([this] { return PortList_.Ports(); });
  Sinks_.Transfer = [this](std::uint8_t byte) { OnTransferByte(byte); };
  Sinks_.Reply = [this](const protocol::ReplyEffect& effect) { OnReply(effect); };
}

// The link goes with the wizard; the page windows first, while the controller still exists.
CDownloadMain::~CDownloadMain() { Destroy(); }

std::unique_ptr<CDownloadMain> CDownloadMain::Make(std::vector<std::string> givenPorts) {
  auto wizard = std::make_unique<CDownloadMain>();
  wizard->SetGivenPorts(std::move(givenPorts));
  wizard->AddPage(std::make_unique<CDownloadSub1>(), res::kIddDownloadSub1);
  wizard->AddPage(std::make_unique<CDownloadSub2>(), res::kIddDownloadSub2);
  wizard->AddPage(std::make_unique<CDownloadSub3>(), res::kIddDownloadSub3);
  return wizard;
}

void CDownloadMain::SetGivenPorts(std::vector<std::string> paths) {
  GivenPorts_ = std::move(paths);
  PortList_.SetGivenPorts(GivenPorts_);
}

bool CDownloadMain::OnInitDialog() {
  SetPlaceholderID(res::kIdcPagePlaceholder);
  if (!CWizardDialog::OnInitDialog()) return false;
  Link_.Attach(Id());
  LinkState_ = kFindPorts;
  LinkType_ = LinkType::Usb;
  Sender_.Reset();
  Transfer_.Reset();
  SetTimer(TIMER_LINK, kSerialPeriodMs);
  return true;
}

void CDownloadMain::OnDestroy() {
  KillTimer(TIMER_LINK);
  KillTimer(TIMER_RECONNECT);
  EndDownload();
  CWizardDialog::OnDestroy();
  CloseLink();
}

// Cancel and Finish close the link before the wizard ends.
void CDownloadMain::OnWizardClose(int /*controlId*/) { Close(); }

void CDownloadMain::Close() {
  // A unit this wizard stopped, found again in its boot loader and not yet asked for an image, would
  // stay there, its video down, until someone flashed it: it is started in its application first. A
  // second Cancel while that is under way closes at once.
  const bool identified = LinkState_ >= kReadDeviceName && LinkState_ <= kKeepAlive;
  if (!Closing_ && StoppedUnit_ && Connected_ && identified && !DownloadStarted_) {
    Closing_ = true;
    ShowStatus(kReturningText);
    EnableNext(false);
    EnableBack(false);
    Sender_.Send(protocol::DownloadRequest(DownloadRequestKind::JumpAP), DownloadRequestKind::JumpAP);
    LinkState_ = kReturnToApplication;
    return;
  }
  CloseLink();
  FinishWizard();
}

// Waits for the unit's answer as for any request, then closes as Cancel does.
void CDownloadMain::ReturnTick() {
  if (Sender_.Wait() == WaitState::Waiting) return;
  StoppedUnit_ = false;
  CloseLink();
  FinishWizard();
}

// ---- Messages ----

bool CDownloadMain::PreTranslateMessage(ui::Message& message) {
  std::vector<std::uint8_t> bytes;
  if (Link_.TakeReceived(message, bytes)) {
    Watchdog_ = kWatchdogStart;
    OnReceived(bytes);
    MarkLinkMoment(LinkMoment::Handled, bytes.size(), bytes.empty() ? 0 : bytes[0]);
    return CWizardDialog::PreTranslateMessage(message);
  }
  switch (message.Id) {
    case WM_TCP_CLOSED:
      // A unit that stopped taking our bytes mid-download ends it as its silence would, at once: it
      // may well go on talking, which keeps the watchdog from ever firing.
      if (message.WParam == CTcpClient::kClosedBySendStall && DownloadRunning_) WatchdogEnd();
      if (PageOneOrTwoOnShow()) EnableNext(false);
      Link_.TcpClosed();
      break;
    case WM_TCP_CONNECT_DONE:
      OnTcpConnectDone(message);
      break;
    case WM_PAGE1_READY:
      Page1_ = static_cast<ui::WindowId>(message.WParam);
      EnableNext(false);
      break;
    case WM_PAGE2_READY:
      Page2_ = static_cast<ui::WindowId>(message.WParam);
      // Read the identity again, so it reaches page 2 too.
      LinkState_ = kReadDeviceName;
      EnableNext(false);
      break;
    case WM_PAGE3_READY:
      Page3_ = static_cast<ui::WindowId>(message.WParam);
      StartDownload();
      break;
    case WM_TCPDLG_READY:
      TcpDialog_ = static_cast<ui::WindowId>(message.WParam);
      PostTo(TcpDialog_, WM_TCPDLG_CLIENT, reinterpret_cast<std::uintptr_t>(&Link_.Tcp()));
      break;
    case WM_DL_SET_VERSION:
      if (!DownloadRunning_) Version_ = message.Text();
      break;
    case WM_DL_SET_DATE:
      if (!DownloadRunning_) ReleaseDate_ = message.Text();
      break;
    case WM_SET_LINK:
      OnSetLink(message.WParam);
      break;
    case WM_DL_SET_IMAGE:
      OnSetImage(message);
      break;
    case WM_TCP_TARGET:
      TargetAddress_ = message.Text().substr(0, kTargetAddressMax);
      TargetPort_ = static_cast<int>(message.WParam);
      break;
    case WM_TCP_RECONNECT:
      OnTcpReconnect();
      break;
    default:
      break;
  }
  return CWizardDialog::PreTranslateMessage(message);
}

void CDownloadMain::OnReceived(const std::vector<std::uint8_t>& bytes) { Sender_.Receive(bytes, Sinks_); }

void CDownloadMain::OnTransferByte(std::uint8_t byte) {
  if (Transfer_.Paused()) {
    HeldBytes_.push_back(byte);
    return;
  }
  Transfer_.TransferByte(byte);
}

void CDownloadMain::OnReply(const protocol::ReplyEffect& effect) {
  if (effect.BootLoaderToken) BootToken_ = *effect.BootLoaderToken;
  if (effect.JumpToRestart) {
    LinkState_ = kRestartUnit;
    Sender_.ResetTicks();
    // The unit runs its application and is about to restart: nothing may start a download on it
    // until it has been found and identified again in its boot loader.
    Connected_ = false;
    if (PageOneOrTwoOnShow()) EnableNext(false);
  }
  if (const std::uint32_t message = MessageFor(effect.Meaning); message != 0) {
    PostToPages(message, PagesFor(effect.Meaning), effect.Body);
  }
}

void CDownloadMain::OnTcpConnectDone(const ui::Message& message) {
  // A superseded attempt's result says nothing about the connection that stands now.
  if (!Link_.Tcp().IsCurrentAttempt(message.LParam)) return;
  if (message.WParam != 0) {
    if (TcpDialog_ != 0) PostTo(TcpDialog_, WM_TCPDLG_RESULT, 0);
    return;
  }
  KillTimer(TIMER_RECONNECT);
  if (TcpDialog_ != 0) PostTo(TcpDialog_, WM_TCPDLG_RESULT, 1);
  Link_.StartTcp();
  Sender_.ResetTicks();
  BootToken_ = false;
  Connected_ = false;
  LinkState_ = kOpen;
  KeepAlive_ = kKeepAliveEvery;
  SetTimer(TIMER_LINK, kTcpPeriodMs);
}

void CDownloadMain::OnTcpReconnect() {
  CTcpClient& tcp = Link_.Tcp();
  if (tcp.ReceiveActive()) {
    tcp.Close();
    Link_.TcpClosed();
  }
  tcp.Connect(TargetAddress_, TargetPort_);
  ShowStatus(ReconnectAnimation_.Next().c_str());
}

void CDownloadMain::OnSetLink(std::uintptr_t linkType) {
  if (linkType > static_cast<std::uintptr_t>(LinkType::Rs232)) return;
  LinkType_ = static_cast<LinkType>(linkType);
  LeftPort_.reset();  // the unit is looked for afresh on the link chosen now
  CloseLink();
  KillTimer(TIMER_LINK);
  // A reconnect after a restart belonged to the link given up now.
  KillTimer(TIMER_RECONNECT);
  // The unit found on the old link is gone with it, whichever link comes next.
  EnableNext(false);
  if (LinkType_ == LinkType::TcpIp) return;  // the TCP/IP dialog's connect starts the search
  LinkState_ = kFindPorts;
  SetTimer(TIMER_LINK, kSerialPeriodMs);
}

void CDownloadMain::OnSetImage(const ui::Message& message) {
  if (DownloadRunning_) return;  // the image being sent does not change under the transfer
  const auto size = static_cast<std::intptr_t>(message.WParam);
  const std::vector<std::uint8_t>& bytes = message.Bytes();
  if (size <= 0 || bytes.size() < static_cast<std::size_t>(size)) {
    // The image before is gone with it: Next on page 2 waits for one again.
    Loaded_.reset();
    ImageLoaded_ = false;
    if (CurrentPageIndex() == 1) EnableNext(false);
    return;
  }
  Loaded_ = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.begin() + size);
  ImageLoaded_ = true;
  if (Connected_) EnableNext(true);
}

unsigned CDownloadMain::PagesFor(protocol::ReplyMeaning meaning) {
  switch (meaning) {
    case protocol::ReplyMeaning::DeviceName:
    case protocol::ReplyMeaning::UnitName: return kToPage1 | kToPage2;
    case protocol::ReplyMeaning::BootVersion: return kToPage1;
    case protocol::ReplyMeaning::AppVersion:
    case protocol::ReplyMeaning::ReleaseDate: return kToPage2;
    default: return 0;
  }
}

void CDownloadMain::PostToPages(std::uint32_t message, unsigned pages, const std::string& text) {
  if ((pages & kToPage1) && Page1_ != 0) PostTo(Page1_, message, 0, 0, text);
  if ((pages & kToPage2) && Page2_ != 0) PostTo(Page2_, message, 0, 0, text);
}

void CDownloadMain::PostToPage3(std::uint32_t message, std::uintptr_t w, std::intptr_t l, std::string text) {
  if (Page3_ == 0) return;
  if (text.empty()) {
    PostTo(Page3_, message, w, l);
  } else {
    PostTo(Page3_, message, w, l, std::move(text));
  }
}

// ---- Timers ----

void CDownloadMain::OnTimer(int timerId) {
  switch (timerId) {
    case TIMER_LINK:
      OnLinkTick();
      break;
    case TIMER_DOWNLOAD:
      OnDownloadTick();
      break;
    case TIMER_FINISH:
      OnFinishTick();
      break;
    case TIMER_WATCHDOG:
      OnWatchdogTick();
      break;
    case TIMER_RECONNECT:
      SetTimer(TIMER_RECONNECT, kReconnectPeriodMs);
      Post(WM_TCP_RECONNECT);
      break;
    case TIMER_BLOCK_PAUSE:
      OnBlockPauseEnd();
      break;
    default:
      CWizardDialog::OnTimer(timerId);
  }
}

int CDownloadMain::ConnectedPeriod() const {
  return LinkType_ == LinkType::TcpIp ? kTcpPeriodMs : kSerialPeriodMs;
}

void CDownloadMain::OnLinkTick() {
  if (Link_.TakeRestorePeriod()) SetTimer(TIMER_LINK, ConnectedPeriod());
  switch (LinkState_) {
    case kFindPorts:
      FindPortsTick();
      return;
    case kTryPort:
      TryPortTick();
      return;
    case kOpen:
      OpenTick();
      return;
    case kReadDeviceName:
      Sender_.Send(protocol::DownloadRequest(DownloadRequestKind::ReadDN), DownloadRequestKind::ReadDN);
      LinkState_ = kWaitDeviceName;
      return;
    case kWaitReleaseDate:
      ReleaseDateTick();
      return;
    case kKeepAlive:
      KeepAliveTick();
      return;
    case kRestartUnit:
      RestartTick();
      return;
    case kWaitRestart:
      WaitRestartTick();
      return;
    case kWaitReconnect:
      LinkState_ = kFindPorts;
      return;
    case kReturnToApplication:
      ReturnTick();
      return;
    default:
      if (Sender_.ChainTick<DownloadRequestKind>(kIdentityReads, LinkState_) == WaitState::TimedOut) LinkLost();
      return;
  }
}

void CDownloadMain::FindPortsTick() {
  SetTimer(TIMER_LINK, kSearchPeriodMs);
  Search_.StartRound(PortList_.Refresh() ? PortList_.GetCount() : 0);
  if (LeftPort_) PortList_.PutFirst(*LeftPort_);
  LinkState_ = kTryPort;
}

void CDownloadMain::TryPortTick() {
  const auto open = [this](int index) {
    const auto name = PortList_.GetPortName(index);
    return name && Link_.OpenSerial(*name, protocol::SerialBaud(LinkType_));
  };
  switch (Search_.TryNext(LinkType_ != LinkType::TcpIp, open)) {
    case PortSearch::Step::Past:
      LinkState_ = kFindPorts;
      return;
    case PortSearch::Step::Opened:
      Sender_.ResetTicks();
      BootToken_ = false;
      LinkState_ = kOpen;
      break;
    case PortSearch::Step::RoundDone:
      LinkState_ = kFindPorts;
      break;
    case PortSearch::Step::NotOpened:
      break;
  }
  ShowStatus(Animation_.Next(Link_.OpenFailure()).c_str());
}

void CDownloadMain::OpenTick() {
  // The token comes first: a unit that answered the last attempt is connected, and only a tick that
  // finds no token with the attempts used up gives the port up.
  const int attempts = LinkType_ == LinkType::TcpIp ? kTcpOpenAttempts : kSerialOpenAttempts;
  if (BootToken_) {
    SetTimer(TIMER_LINK, ConnectedPeriod());
    ShowStatus(res::kConnectedText);
    Connected_ = true;
    LeftPort_.reset();  // found again
    Sender_.ResetTicks();
    LinkState_ = kReadDeviceName;
    if (CurrentPageIndex() == 0) EnableNext(true);
  } else if (Sender_.Ticks() >= attempts) {
    CloseLink();
    Search_.Skip();
    LinkState_ = kTryPort;
  } else {
    Sender_.SendOpenAttempt(LinkType_);
  }
}

void CDownloadMain::ReleaseDateTick() {
  switch (Sender_.Wait()) {
    case WaitState::TimedOut:
      LinkLost();
      return;
    case WaitState::Answered:
      Sender_.Send(protocol::OpenRequest(LinkType_), DownloadRequestKind::Open);
      LinkState_ = kKeepAlive;
      ApplyNextRule();
      return;
    case WaitState::Waiting:
      return;
  }
}

void CDownloadMain::KeepAliveTick() {
  if (Sender_.Ticks() == kWaitLimit) {
    LinkLost();
  } else if (BootToken_) {
    ApplyNextRule();
    BootToken_ = false;
    Sender_.ResetTicks();
    KeepAlive_ = 0;
  } else {
    ++KeepAlive_;
    Sender_.CountTick();
    // After a TCP connect the counter starts at its limit, so the first quiet tick asks at once.
    if (KeepAlive_ >= kKeepAliveEvery) {
      KeepAlive_ = 0;
      Sender_.SendKeepAlive(LinkType_);
    }
  }
}

void CDownloadMain::RestartTick() {
  if (Sender_.Ticks() == kWaitLimit) {
    LinkLost();
    return;
  }
  ShowStatus(kApplicationText);
  Sender_.Send(protocol::DownloadRequest(DownloadRequestKind::JUMPBP), DownloadRequestKind::JUMPBP);
  LinkState_ = kWaitRestart;
}

void CDownloadMain::WaitRestartTick() {
  if (const WaitState wait = Sender_.Wait(); wait != WaitState::Answered) {
    if (wait == WaitState::TimedOut) LinkLost();
    return;
  }
  StoppedUnit_ = true;
  CloseLink();
  KillTimer(TIMER_LINK);
  ShowStatus(kRebootingText);
  if (LinkType_ == LinkType::TcpIp) {
    ReconnectAnimation_.Reset();
    SetTimer(TIMER_RECONNECT, kTcpRestartWaitMs);
    LinkState_ = kWaitReconnect;
  } else {
    SetTimer(TIMER_LINK, kSerialRestartWaitMs);
    LinkState_ = kFindPorts;
    if (Search_.Index() < PortList_.GetCount()) {
      LeftPort_ = UsbIdentityOf(PortList_.Ports()[static_cast<std::size_t>(Search_.Index())]);
    }
  }
  Link_.ArmRestorePeriod();
}

void CDownloadMain::LinkLost() {
  CloseLink();
  if (PageOneOrTwoOnShow()) EnableNext(false);
  PostToPages(WM_DEV_LOST, kToPage1 | kToPage2);
  ShowStatus(kDisconnectedText);
  LinkState_ = kFindPorts;
}

void CDownloadMain::CloseLink() {
  Link_.Close();
  Connected_ = false;
  DownloadComplete_ = false;
}

// Next: on page 1 once the unit is connected, on page 2 once it is connected and an image is loaded.
void CDownloadMain::ApplyNextRule() {
  const int page = CurrentPageIndex();
  if (page == 0 || (page == 1 && ImageLoaded_)) EnableNext(true);
}

void CDownloadMain::ShowStatus(const char* text) {
  if (ui::Control* status = FindItem(kStatusId)) status->SetText(text);
}

void CDownloadMain::EnableFinish(bool on) {
  if (ui::Control* finish = FindItem(kWizardFinishId)) finish->Enable(on);
}

// ---- The download ----

void CDownloadMain::StartDownload() {
  // One download per wizard; and none without an image to send.
  if (DownloadStarted_ || !ImageLoaded_ || !Loaded_) return;
  DownloadStarted_ = true;
  DownloadRunning_ = true;
  Sending_ = Loaded_;
  SendingVersion_ = Version_;
  SendingDate_ = ReleaseDate_;

  EnableBack(false);
  EnableFinish(false);
  KillTimer(TIMER_LINK);
  PostToPage3(WM_BLOCK_TOTAL, static_cast<std::uintptr_t>(DownloadTransfer::BlockCount(Sending_->size())));
  DownloadStep_ = DownloadStep::Request;
  SetTimer(TIMER_DOWNLOAD, kDownloadPeriodMs);
  Watchdog_ = kWatchdogStart;
  SetTimer(TIMER_WATCHDOG, kWatchdogPeriodMs);
}

void CDownloadMain::OnDownloadTick() {
  if (DownloadStep_ == DownloadStep::Request) {
    Sender_.ResetTicks();
    DownloadStep_ = DownloadStep::WaitAccepted;
    StoppedUnit_ = false;  // from here on only an image brings it back
    Sender_.Send(protocol::DownloadRequest(DownloadRequestKind::DownFW), DownloadRequestKind::DownFW);
    return;
  }
  switch (Sender_.Wait()) {
    case WaitState::TimedOut:
      CloseLink();
      PostToPages(WM_DEV_LOST, kToPage1 | kToPage2);
      ShowStatus(kDisconnectedText);
      LinkState_ = kFindPorts;
      EndDownload();
      SetTimer(TIMER_LINK, kSerialPeriodMs);
      return;
    case WaitState::Answered:
      KillTimer(TIMER_DOWNLOAD);
      Sender_.Reset();
      Sender_.SetReceiveMode(protocol::ReceiveMode::Transfer);
      TransferStarted_ = true;
      Transfer_.Start(*Sending_);
      Link_.Send("S");
      return;
    case WaitState::Waiting:
      return;
  }
}

void CDownloadMain::OnBlockPauseEnd() {
  MarkLinkMoment(LinkMoment::PauseOver);
  Transfer_.EndPause();
  // What came during the pause follows the sub-block that just went out, in the order it came.
  std::vector<std::uint8_t> held;
  held.swap(HeldBytes_);
  Sender_.Receive(held, Sinks_);
}

void CDownloadMain::OnFinishTick() {
  if (FinishStep_ == FinishStep::SaveVersion) {
    FinishStep_ = FinishStep::WaitVersionSaved;
    Sender_.Send(protocol::SaveVersionRequest(SendingVersion_).value_or(std::string()),
                 DownloadRequestKind::SaveAV);
    return;
  }
  if (const WaitState wait = Sender_.Wait(); wait != WaitState::Answered) {
    if (wait == WaitState::TimedOut) FinishingFailed();
    return;
  }
  switch (FinishStep_) {
    case FinishStep::WaitVersionSaved:
      FinishStep_ = FinishStep::WaitDateSaved;
      Sender_.Send(protocol::SaveDateRequest(SendingDate_).value_or(std::string()), DownloadRequestKind::SaveRD);
      return;
    case FinishStep::WaitDateSaved:
      FinishStep_ = FinishStep::WaitReturned;
      Sender_.Send(protocol::DownloadRequest(DownloadRequestKind::JumpAP), DownloadRequestKind::JumpAP);
      return;
    case FinishStep::WaitReturned:
      Completion();
      return;
    case FinishStep::SaveVersion:
      return;
  }
}

void CDownloadMain::Completion() {
  KillTimer(TIMER_WATCHDOG);
  DownloadComplete_ = true;
  Link_.Close();
  Connected_ = false;
  PostToPage3(WM_PROGRESS_TEXT, 0, 0, kCompletedText);
  Sender_.Reset();
  EnableFinish(true);
  EndDownload();
  KillTimer(TIMER_LINK);
}

void CDownloadMain::FinishingFailed() {
  CloseLink();
  PostToPages(WM_DEV_LOST, kToPage1 | kToPage2);
  ShowStatus(kDisconnectedText);
  LinkState_ = kFindPorts;
  EnableBack(true);
  EndDownload();
  SetTimer(TIMER_LINK, kSerialPeriodMs);
}

void CDownloadMain::OnWatchdogTick() {
  if (Watchdog_ > 0) {
    --Watchdog_;
    return;
  }
  WatchdogEnd();
}

void CDownloadMain::WatchdogEnd() {
  if (DownloadComplete_ || WatchdogFired_) return;
  WatchdogFired_ = true;
  PostToPage3(WM_PROGRESS_TEXT, 0, 0, kWatchdogText);
  CloseLink();
  ShowStatus(kDisconnectedText);
  LinkState_ = kFindPorts;
  Sender_.Reset();
  // TIMER_LINK stays as it is: the text asks the user to open the wizard again.
  EndDownload();
}

void CDownloadMain::EndDownload() {
  KillTimer(TIMER_DOWNLOAD);
  KillTimer(TIMER_FINISH);
  KillTimer(TIMER_WATCHDOG);
  KillTimer(TIMER_BLOCK_PAUSE);
  HeldBytes_.clear();
  Transfer_.Reset();
  DownloadRunning_ = false;
}

}  // namespace vq
