/*
 * Runs the link side of the setup wizard as a state machine driven by one timer: each tick of
 * TIMER_LINK acts on SetupState_, from searching and opening, through the identity reads, to
 * idling with keep-alives. Received bytes take another path: PreTranslateMessage hands them to
 * Sender_, and OnReply raises UnitAnswered_ or posts the value to the page that shows it. The two
 * paths meet in shared members, so an answer noted during message handling takes effect at a later
 * tick. Whatever opens a link must first clear the tick count and UnitAnswered_, or an earlier
 * link's answer would pass for the new one's. A lost link or a failed open closes the link and
 * puts the state back to kSearch.
 */
#include "setup/setup_main.h"

#include <algorithm>

#include "res/link_texts.h"
#include "res/setup_templates.h"
#include "res/setup_texts.h"
#include "res/wizard_frame.h"
#include "setup/setup_pages.h"
#include "shell/messages.h"
#include "shell/notify_windows.h"

namespace vq {

namespace {

using protocol::LinkType;
using protocol::ReplyMeaning;
using protocol::SetupRequestKind;

constexpr int kSerialOpenAttempts = 2;
constexpr int kTcpOpenAttempts = 10;
// Counted in idle ticks: after an answer sets the counter to 0, the fifth tick sends, which is 250
// ms at the serial period and 750 ms at the TCP one.
constexpr int kKeepAliveEvery = 5;
constexpr int kKeepAliveAfterConnect = 10;  // never equals kKeepAliveEvery before the first answer
constexpr int kAnimationEvery = 10;

constexpr const char* kNotDetectedText = res::kSetupNotDetectedText;
constexpr const char* kDisconnectedText = res::kSetupLinkLostText;

constexpr std::size_t kOpenReplyKept = 64;

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// A unit left in the middle of a firmware transfer takes open requests for image data and answers them
// as sub-blocks: "A" and a checksum in two lower-case hex digits, and never a bracketed answer (its
// handshake may echo the first bytes of a request).
bool LooksLikeTransferReply(std::string_view bytes) {
  if (bytes.find(')') != std::string_view::npos) return false;
  // The bound is i + 2 because size() - 2 would wrap around for fewer than three bytes. "xA3f"
  // matches at i = 1, while "A3F" does not, since its last digit is upper case.
  for (std::size_t i = 0; i + 2 < bytes.size(); ++i) {
    if (bytes[i] == 'A' && IsLowerHex(bytes[i + 1]) && IsLowerHex(bytes[i + 2])) return true;
  }
  return false;
}

// The message a reply's meaning becomes, and whether the reply body goes with it.
struct Forward {
  // Zero means there is nothing to forward, and OnReply stops on it.
  std::uint32_t Message = 0;
  bool WithText = false;
};

// A value travels with its reply body, a confirmed save as a bare message. A meaning without a
// case gets the default Forward.
Forward ForwardOf(ReplyMeaning meaning) {
  switch (meaning) {
    case ReplyMeaning::DeviceName: return {WM_DEV_NAME, true};
    case ReplyMeaning::UnitName: return {WM_DEV_UNIT_NAME, true};
    case ReplyMeaning::BootVersion: return {WM_DEV_BOOT_VERSION, true};
    case ReplyMeaning::AppVersion: return {WM_DEV_APP_VERSION, true};
    case ReplyMeaning::FpgaVersion: return {WM_DEV_FPGA_VERSION, true};
    case ReplyMeaning::ReleaseDate: return {WM_DEV_RELEASE_DATE, true};
    case ReplyMeaning::MacAddress: return {WM_SETUP_NET_MAC, true};
    case ReplyMeaning::IpAddress: return {WM_SETUP_NET_IP, true};
    case ReplyMeaning::SubnetMask: return {WM_SETUP_NET_MASK, true};
    case ReplyMeaning::Gateway: return {WM_SETUP_NET_GATEWAY, true};
    case ReplyMeaning::TcpPort: return {WM_SETUP_NET_PORT, true};
    case ReplyMeaning::IpSaved: return {WM_SETUP_NET_IP_SAVED, false};
    case ReplyMeaning::MaskSaved: return {WM_SETUP_NET_MASK_SAVED, false};
    case ReplyMeaning::GatewaySaved: return {WM_SETUP_NET_GATEWAY_SAVED, false};
    case ReplyMeaning::PortSaved: return {WM_SETUP_NET_PORT_SAVED, false};
    case ReplyMeaning::UnitNameSaved: return {WM_SETUP_UNIT_NAME_SAVED, false};
    case ReplyMeaning::None: break;
  }
  return {};
}

}  // namespace

// The identity, one read after the other; the last one's answer is waited for in kWaitReleaseDate.
const CSetupMain::NextRead CSetupMain::kIdentityReads[] = {
    {kWaitDeviceName, SetupRequestKind::ReadUN, kWaitUnitName},
    {kWaitUnitName, SetupRequestKind::ReadBV, kWaitBootVersion},
    {kWaitBootVersion, SetupRequestKind::ReadAV, kWaitAppVersion},
    {kWaitAppVersion, SetupRequestKind::ReadFP, kWaitFpgaVersion},
    {kWaitFpgaVersion, SetupRequestKind::ReadRD, kWaitReleaseDate},
};

// Given paths are added first, so a repeat in the fixed list is dropped and the given position
// wins. With "/dev/ttyUSB3" given, the result is still 30 paths, but that one leads. Empty strings
// are skipped.
std::vector<std::string> SetupSerialPaths(const std::vector<std::string>& givenPorts) {
  std::vector<std::string> paths;
  const auto add = [&paths](const std::string& path) {
    if (!path.empty() && std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
  };
  for (const std::string& path : givenPorts) add(path);
  for (const char* stem : {"/dev/ttyUSB", "/dev/ttyACM", "/dev/ttyS"}) {
    for (int i = 0; i < 10; ++i) add(stem + std::to_string(i));
  }
  return paths;
}

// Sender_ writes through Link_, and the callbacks capture this, so they hold only for this object
// at this address.
CSetupMain::CSetupMain(const WizardLink::SerialDeviceFactory& serialDevices, SocketApi& sockets)
    : CWizardDialog(res::SetupMainTemplate()),
      Link_(serialDevices, sockets),
      Sender_(protocol::RequestSender::Side::Setup, [this](std::string_view bytes) { Link_.Send(bytes); }) {
  Sinks_.Raw = [this](std::uint8_t byte) { OnRawByte(byte); };
  Sinks_.Reply = [this](const protocol::ReplyEffect& effect) { OnReply(effect); };
}

// The page windows go first, while the controller still exists; then the link.
CSetupMain::~CSetupMain() { Destroy(); }

// The order of the AddPage calls matters: the tests for CurrentPageIndex() == 0 mean the page
// added first.
std::unique_ptr<CSetupMain> CSetupMain::Make(const std::vector<std::string>& givenPorts) {
  auto wizard = std::make_unique<CSetupMain>();
  wizard->SetGivenPorts(givenPorts);
  wizard->AddPage(std::make_unique<CSetupSub1>(), res::kIddSetupSub1);
  wizard->AddPage(std::make_unique<CSetupSub2>(), res::kIddSetupSub2);
  return wizard;
}

bool CSetupMain::OnInitDialog() {
  SetPlaceholderID(res::kIdcPagePlaceholder);
  if (!CWizardDialog::OnInitDialog()) return false;
  Link_.Attach(Id());
  g_hSetupWnd = Id();
  SetupState_ = kSearch;
  // The round's length is taken from the list here, so the ports have to be set before the dialog
  // opens.
  Search_.StartRound(static_cast<int>(SerialPaths_.size()));
  KeepAliveCounter_ = 0;
  UnitAnswered_ = false;
  FirstAnswerArmed_ = true;
  AnimationCounter_ = 0;
  Animation_.Reset();
  LinkType_ = LinkType::Usb;
  Sender_.Reset();
  // Started last, once the state that the ticks read has been reset.
  SetTimer(TIMER_LINK, kSerialPeriodMs);
  return true;
}

void CSetupMain::OnDestroy() {
  KillTimer(TIMER_LINK);
  KillTimer(TIMER_RAW_REPLY);
  CWizardDialog::OnDestroy();
  CloseLink();
  // Only if it still names this wizard: another one may be open by now.
  ui::WindowId self = Id();
  // On a mismatch compare_exchange_strong overwrites its first argument with the value it found,
  // hence the local copy of the id.
  g_hSetupWnd.compare_exchange_strong(self, 0);
}

// "Done" (and the hidden Finish) closes the link before the wizard ends.
void CSetupMain::OnWizardClose(int /*controlId*/) {
  // OnDestroy calls CloseLink again, so closing has to work on a link that is already closed.
  CloseLink();
  FinishWizard();
}

// ---- Messages ----

bool CSetupMain::PreTranslateMessage(ui::Message& message) {
  std::vector<std::uint8_t> bytes;
  if (Link_.TakeReceived(message, bytes)) {
    if (SetupState_ == kOpen && !Tcp()) {
      OpenReply_.append(bytes.begin(), bytes.end());
      // Keeps the newest 64 bytes: with 60 held and 10 arriving, the oldest 6 go. OpenTick
      // examines this tail when the port gives no token.
      if (OpenReply_.size() > kOpenReplyKept) OpenReply_.erase(0, OpenReply_.size() - kOpenReplyKept);
    }
    Sender_.Receive(bytes, Sinks_);
    return CWizardDialog::PreTranslateMessage(message);
  }
  switch (message.Id) {
    case WM_TCP_CLOSED:
      // The loss itself shows as the time-out of the wait in progress.
      EnableNext(false);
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
      EnableNext(false);
      break;
    case WM_TCPDLG_READY:
      // No search and no keep-alive while the user connects.
      KillTimer(TIMER_LINK);
      TcpDialog_ = static_cast<ui::WindowId>(message.WParam);
      // The dialog gets a pointer to the client inside Link_, not one of its own, so the pointer
      // is good only while this wizard exists.
      PostTo(TcpDialog_, WM_TCPDLG_CLIENT, reinterpret_cast<std::uintptr_t>(&Link_.Tcp()));
      break;
    case WM_SET_LINK:
      OnSetLink(message.WParam);
      break;
    default:
      // OnSequenceMessage sees only the messages that OnDispatchMessage did not take.
      if (!OnDispatchMessage(message)) OnSequenceMessage(message);
      break;
  }
  return CWizardDialog::PreTranslateMessage(message);
}

void CSetupMain::OnReply(const protocol::ReplyEffect& effect) {
  if (effect.UnitAnswered) {
    // Stays raised until IdleTick consumes it or a new link is opened.
    UnitAnswered_ = true;
    InBootLoader_ = effect.BootLoaderToken;
  }
  const Forward forward = ForwardOf(effect.Meaning);
  if (forward.Message == 0) return;
  const std::string* text = forward.WithText ? &effect.Body : nullptr;
  switch (PageFor(effect.Meaning)) {
    case ValuePage::Page1: PostToPage(Page1_, forward.Message, text); break;
    case ValuePage::Network: PostToPage(NetPage_, forward.Message, text); break;
    case ValuePage::None: break;
  }
}

// A saved unit name goes to page 1, where the name is edited; the other saves belong to the
// network page.
CSetupMain::ValuePage CSetupMain::PageFor(ReplyMeaning meaning) {
  switch (meaning) {
    case ReplyMeaning::None: return ValuePage::None;
    case ReplyMeaning::DeviceName:
    case ReplyMeaning::UnitName:
    case ReplyMeaning::BootVersion:
    case ReplyMeaning::AppVersion:
    case ReplyMeaning::FpgaVersion:
    case ReplyMeaning::ReleaseDate:
    case ReplyMeaning::UnitNameSaved: return ValuePage::Page1;
    case ReplyMeaning::MacAddress:
    case ReplyMeaning::IpAddress:
    case ReplyMeaning::SubnetMask:
    case ReplyMeaning::Gateway:
    case ReplyMeaning::TcpPort:
    case ReplyMeaning::IpSaved:
    case ReplyMeaning::MaskSaved:
    case ReplyMeaning::GatewaySaved:
    case ReplyMeaning::PortSaved: return ValuePage::Network;
  }
  return ValuePage::None;
}

void CSetupMain::OnTcpConnectDone(const ui::Message& message) {
  // A superseded attempt's result says nothing about the connection the dialog waits for.
  if (!Link_.Tcp().IsCurrentAttempt(message.LParam)) return;
  // A WParam of 0 means connected. The dialog is told of success by a 1 in its own WParam, which
  // PostToPage cannot carry, hence the direct PostTo below.
  if (message.WParam != 0) {
    // The timer stays stopped: the user connects again or picks another link.
    PostToPage(TcpDialog_, WM_TCPDLG_RESULT);
    return;
  }
  LinkType_ = LinkType::TcpIp;
  if (TcpDialog_ != 0) PostTo(TcpDialog_, WM_TCPDLG_RESULT, 1);
  Link_.StartTcp();
  Sender_.ResetTicks();
  UnitAnswered_ = false;
  SetupState_ = kOpen;
  KeepAliveCounter_ = kKeepAliveAfterConnect;
  SetTimer(TIMER_LINK, kTcpPeriodMs);
}

void CSetupMain::OnSetLink(std::uintptr_t linkType) {
  // Checked before the cast, as the number comes from a list index: 0 to 2 are link types, and 3
  // would return with the current link untouched.
  if (linkType > static_cast<std::uintptr_t>(LinkType::Rs232)) return;
  LinkType_ = static_cast<LinkType>(linkType);
  EnableNext(false);
  PostToPage(Page2_, WM_SETUP_LINK_CHANGED);
  // For TCP/IP the function returns with the timer stopped, and OnTcpConnectDone starts it again
  // at the TCP period.
  KillTimer(TIMER_LINK);
  CloseLink();
  // Over TCP/IP the search waits for the connection the TCP/IP dialog makes.
  if (Tcp()) return;
  SetupState_ = kSearch;
  SetTimer(TIMER_LINK, kSerialPeriodMs);
}

// A message for a page that has not registered yet is dropped, not queued.
void CSetupMain::PostToPage(ui::WindowId page, std::uint32_t message, const std::string* text) {
  if (page == 0) return;  // not registered
  if (text) {
    PostTo(page, message, 0, 0, *text);
  } else {
    PostTo(page, message);
  }
}

// ---- Timers ----

void CSetupMain::OnTimer(int timerId) {
  if (timerId != TIMER_LINK && timerId != TIMER_RAW_REPLY) {
    CWizardDialog::OnTimer(timerId);
    return;
  }
  // The pause after new network settings ends at the next tick of either timer.
  if (Link_.TakeRestorePeriod()) {
    // Only the period changes here; the same tick then goes on to its normal work below.
    SetTimer(TIMER_LINK, LinkPeriod());
    if (!Tcp()) ShowStatus(res::kConnectedText);
  }
  if (timerId == TIMER_RAW_REPLY) {
    OnRawReplyTick();
  } else {
    OnLinkTick();
  }
}

int CSetupMain::LinkPeriod() const { return Tcp() ? kTcpPeriodMs : kSerialPeriodMs; }

void CSetupMain::OnLinkTick() {
  switch (SetupState_) {
    case kSearch:
      SearchTick();
      return;
    case kOpen:
      OpenTick();
      return;
    case kReadDeviceName:
      SendRead(SetupRequestKind::ReadDN, kWaitDeviceName);
      return;
    // Handled apart from the identity chain because its answer leads to an open request and
    // idling, not to another read.
    case kWaitReleaseDate:
      if (!WaitDone()) return;
      SendOpenAndIdle();
      if (CurrentPageIndex() == 0) EnableNext(true);
      return;
    case kIdle:
      IdleTick();
      return;
    default:
      // Each handler reports whether the state was its own, so the next is asked only if it was
      // not, and the matrix requests get what remains.
      if (!ReadChainTick(kIdentityReads) && !SequenceTick()) MatrixRequestTick();
      return;
  }
}

// A time-out also returns true: LinkLost has already changed the state, and no other handler
// should act on it in the same tick.
bool CSetupMain::ReadChainTick(std::span<const NextRead> chain) {
  const std::optional<protocol::WaitState> result = Sender_.ChainTick(chain, SetupState_);
  if (result == protocol::WaitState::TimedOut) LinkLost();
  return result.has_value();
}

void CSetupMain::SearchTick() {
  const auto open = [this](int index) {
    const std::string& path = SerialPaths_[static_cast<std::size_t>(index)];
    // A path counts as guessed only if the user did not name it, even when it is in the fixed list
    // too.
    const bool guessed = std::find(GivenPorts_.begin(), GivenPorts_.end(), path) == GivenPorts_.end();
    return Link_.OpenSerial(path, protocol::SerialBaud(LinkType_), guessed);
  };
  const PortSearch::Step step = Search_.TryNext(!Tcp(), open);
  if (step == PortSearch::Step::Past) return;
  if (step == PortSearch::Step::Opened) {
    Sender_.ResetTicks();
    UnitAnswered_ = false;
    // Bytes from the port tried before must not count towards the transfer check of this one.
    OpenReply_.clear();
    SetupState_ = kOpen;
  }
  // The counter runs from 0 to 10, so the text changes on every eleventh tick that gets this far,
  // about 550 ms at the serial period.
  if (AnimationCounter_ == kAnimationEvery) {
    AnimationCounter_ = 0;
    ShowStatus(Animation_.Next(Link_.OpenFailure()).c_str());
  } else {
    ++AnimationCounter_;
  }
}

void CSetupMain::OpenTick() {
  const int attempts = Tcp() ? kTcpOpenAttempts : kSerialOpenAttempts;
  const int index = Search_.Index();
  const bool serial = !Tcp() && index < static_cast<int>(SerialPaths_.size());
  const std::string port = serial ? SerialPaths_[static_cast<std::size_t>(index)] : std::string();
  if (Sender_.Ticks() >= attempts) {
    if (serial && LooksLikeTransferReply(OpenReply_)) TransferReplyOn_ = port;
    ShowStatus(kNotDetectedText);
    CloseLink();
    // Moves the search past this port. LinkLost makes no such call, so it retries the port that
    // had been working.
    Search_.Skip();
    SetupState_ = kSearch;
  } else if (UnitAnswered_) {
    // Only a token from the recorded port withdraws the record; a unit answering elsewhere leaves
    // it standing.
    if (TransferReplyOn_ == port) TransferReplyOn_.reset();
    ShowStatus(res::kConnectedText);
    Sender_.ResetTicks();
    SetupState_ = kReadDeviceName;
  } else {
    Sender_.SendOpenAttempt(LinkType_);
  }
}

void CSetupMain::IdleTick() {
  if (Sender_.Ticks() >= protocol::RequestSender::kWaitLimit) {
    LinkLost();
    return;
  }
  if (UnitAnswered_) {
    KeepAliveCounter_ = 0;
    UnitAnswered_ = false;
    if (CurrentPageIndex() == 0) EnableNext(true);
    // Posted once per link, as CloseLink arms it again. If page 2 has not registered yet, the flag
    // stays armed for a later answer.
    if (Page2_ != 0 && FirstAnswerArmed_) {
      FirstAnswerArmed_ = false;
      PostTo(Page2_, WM_SETUP_LINK_READY);
    }
    Sender_.ResetTicks();
    return;
  }
  ++KeepAliveCounter_;
  Sender_.CountTick();
  if (KeepAliveCounter_ == kKeepAliveEvery) {
    KeepAliveCounter_ = 0;
    Sender_.SendKeepAlive(LinkType_);
  }
}

// False means either still waiting or timed out. After a time-out LinkLost has already set
// kSearch, so a caller must return without setting SetupState_ itself.
bool CSetupMain::WaitDone() {
  const protocol::WaitState result = Sender_.Wait();
  if (result == protocol::WaitState::TimedOut) LinkLost();
  return result == protocol::WaitState::Answered;
}

void CSetupMain::SendRead(SetupRequestKind kind, int nextState) {
  Sender_.Send(protocol::SetupRequest(kind), kind);
  SetupState_ = nextState;
}

// The answer to this open request raises UnitAnswered_, which IdleTick takes as its sign of life.
void CSetupMain::SendOpenAndIdle() {
  Sender_.Send(protocol::OpenRequest(LinkType_), SetupRequestKind::Open);
  SetupState_ = kIdle;
}

void CSetupMain::LinkLost() {
  CloseLink();
  ShowStatus(kDisconnectedText);
  // Both pages of this wizard are "page 1 or page 2": Next goes whichever is on show.
  EnableNext(false);
  PostToPage(Page1_, WM_DEV_LOST);
  PostToPage(Page2_, WM_DEV_LOST);
  // The timer keeps its period: a serial search goes on from the port in use.
  SetupState_ = kSearch;
}

// SetupState_ is left to the caller. TransferReplyOn_ is kept on purpose, because OpenTick records
// it just before closing the port.
void CSetupMain::CloseLink() {
  Link_.Close();
  FirstAnswerArmed_ = true;
  InBootLoader_.reset();
}

void CSetupMain::ShowStatus(const char* text) {
  if (ui::Control* status = FindItem(kStatusId)) status->SetText(text);
}

}  // namespace vq
