#include "link/tcp_client.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "link/link_timeline.h"
#include "shell/messages.h"
#include "shell/notify_windows.h"
#include "ui/event_loop.h"
#include "ui/services.h"

namespace vq {

namespace {
constexpr std::uint32_t kNoAddress = 0xFFFFFFFFu;  // INADDR_NONE
constexpr std::uintptr_t kConnectFailed = static_cast<std::uintptr_t>(-1);
}  // namespace

// The blocks of one receive that are posted and not yet dispatched. Shared with the tasks that count
// them back, which may run after the client has moved on to another connection or gone.
struct CTcpClient::Flow {
  std::mutex Mutex;
  std::condition_variable Room;
  int InFlight = 0;
  bool Stopped = false;
  std::function<void()> Resume;  // inline: offers the bytes the API kept again (UI thread)

  bool HasRoom() {
    std::lock_guard lock(Mutex);
    return !Stopped && InFlight < kBlocksInFlight;
  }
  // Receive thread: false once stopped.
  bool WaitForRoom() {
    std::unique_lock lock(Mutex);
    Room.wait(lock, [this] { return Stopped || InFlight < kBlocksInFlight; });
    return !Stopped;
  }
  void Posted() {
    std::lock_guard lock(Mutex);
    ++InFlight;
  }
  // UI thread, right after the block's message was dispatched.
  void Taken() {
    std::function<void()> resume;
    {
      std::lock_guard lock(Mutex);
      --InFlight;
      if (!Stopped) resume = Resume;
    }
    Room.notify_one();
    if (resume) resume();
  }
  void Stop() {
    {
      std::lock_guard lock(Mutex);
      Stopped = true;
      Resume = nullptr;
    }
    Room.notify_all();
  }
};

CTcpClient::CTcpClient(SocketApi& api) : Api_(api) {}

CTcpClient::~CTcpClient() {
  Quiet_.store(true);
  ReceiveActive_.store(false);
  SocketOpen_.store(false);
  StopThreads();
  CloseSocket();
  if (Waker_ >= 0) Api_.CloseWaker(Waker_);
}

bool CTcpClient::Connect(const std::string& host, int port) {
  UiThread_.Check("CTcpClient::Connect");
  ReceiveActive_.store(false);
  SocketOpen_.store(false);
  Port_ = port;
  // The attempt before this one is superseded: it posts nothing more, and its socket goes.
  const std::intptr_t tag = Attempt_.fetch_add(1) + 1;
  StopThreads();
  CloseSocket();
  SendStalled_.store(false);
  Loop_.store(ui::EventLoop::Current());

  std::uint32_t address = kNoAddress;
  if (!host.empty() && host[0] >= '0' && host[0] <= '9') {
    address = Api_.ParseDotted(host);
    // The attempt goes on with 255.255.255.255 and fails as a connect failure.
    if (address == kNoAddress) ui::ShowMessageBox(nullptr, "Error: Invalid Host IP");
  } else {
    const auto found = Api_.Resolve(host);
    if (!found) {
      ui::ShowMessageBox(nullptr, "Error: Invalid Host Address");
      return false;
    }
    address = *found;
  }
  Address_ = address;
  AddressPort_ = static_cast<std::uint16_t>(port & 0xFFFF);

  const bool inlineApi = Api_.DeliversInline();
  if (!inlineApi && Waker_ < 0) Waker_ = Api_.OpenWaker();
  if (!inlineApi && Waker_ < 0) return false;
  Socket_ = Api_.OpenStream();
  if (Socket_ < 0) return false;
  SocketOpen_.store(true);
  if (inlineApi) {
    PendingAttempt_ = tag;
    Api_.ConnectInline(Socket_, address, AddressPort_, [this, tag](NetResult r) {
      if (PendingAttempt_ != tag) return;
      PendingAttempt_ = 0;
      PostToWizard(WM_TCP_CONNECT_DONE, r == NetResult::Ok ? 0 : kConnectFailed, tag);
    });
    return true;
  }
  try {
    ConnectThread_ = std::thread([this, socket = Socket_, address, p = AddressPort_, tag] {
      ConnectThread(socket, address, p, tag);
    });
  } catch (const std::system_error&) {
    SocketOpen_.store(false);
    CloseSocket();
    return false;
  }
  return true;
}

void CTcpClient::ConnectThread(int socket, std::uint32_t address, std::uint16_t port, std::intptr_t tag) {
  // Woken by Close, the attempt fails as the wizard expects; woken by a newer Connect it is superseded.
  const NetResult r = Api_.Connect(socket, address, port, Waker_);
  if (Attempt_.load() != tag) return;
  PostToWizard(WM_TCP_CONNECT_DONE, r == NetResult::Ok ? 0 : kConnectFailed, tag);
}

void CTcpClient::StartReceive() {
  UiThread_.Check("CTcpClient::StartReceive");
  if (Socket_ < 0) return;
  if (Api_.DeliversInline()) {
    StartReceiveInline();
    return;
  }
  if (ReceiveThread_.joinable()) {
    if (Receiving_.load()) return;  // never two receive threads on one socket
    ReceiveThread_.join();
  }
  Loop_.store(ui::EventLoop::Current());
  ReceiveActive_.store(true);
  Receiving_.store(true);
  Flow_ = std::make_shared<Flow>();
  try {
    ReceiveThread_ = std::thread([this, socket = Socket_, flow = Flow_] { ReceiveThread(socket, flow); });
  } catch (const std::system_error&) {
    Receiving_.store(false);
    if (ReceiveActive_.load() || SocketOpen_.load()) {
      ReceiveActive_.store(false);
      SocketOpen_.store(false);
      CloseSocket();
    }
  }
}

void CTcpClient::ReceiveThread(int socket, std::shared_ptr<Flow> flow) {
  // Each block travels as its own copy, so the next receive never overwrites one not yet read.
  std::array<std::uint8_t, kBlockSize> buffer;
  while (ReceiveActive_.load() && flow->WaitForRoom()) {
    const NetTransfer got = Api_.Receive(socket, buffer.data(), buffer.size(), Waker_);
    if (got.Result != NetResult::Ok) break;
    MarkLinkMoment(LinkMoment::Received, got.Count, buffer[0]);
    PostBlock(flow, buffer.data(), got.Count);
  }
  PostClosed();
  Receiving_.store(false);
}

void CTcpClient::StartReceiveInline() {
  if (Receiving_.load()) return;
  Loop_.store(ui::EventLoop::Current());
  ReceiveActive_.store(true);
  Receiving_.store(true);
  auto flow = std::make_shared<Flow>();
  flow->Resume = [api = &Api_, socket = Socket_] { api->ResumeInline(socket); };
  Flow_ = flow;
  InlineReceiver receiver;
  receiver.Bytes = [this, flow](const std::uint8_t* bytes, std::size_t count) {
    std::size_t taken = 0;
    while (taken < count && flow->HasRoom()) {
      const std::size_t block = std::min(kBlockSize, count - taken);
      if (!PostBlock(flow, bytes + taken, block)) break;
      taken += block;
    }
    return taken;
  };
  receiver.End = [this] {
    if (!Receiving_.exchange(false)) return;
    PostClosed();
  };
  Api_.ReceiveInline(Socket_, std::move(receiver));
}

bool CTcpClient::PostBlock(const std::shared_ptr<Flow>& flow, const std::uint8_t* bytes, std::size_t count) {
  ui::EventLoop* loop = Loop_.load();
  if (Quiet_.load() || !loop) return false;
  flow->Posted();
  // The block is counted back once its message has been dispatched.
  loop->Post(ui::Message{g_hTcpNotifyWnd.load(), WM_TCP_RX, count, 0, std::vector<std::uint8_t>(bytes, bytes + count)},
             [flow] { flow->Taken(); });
  return true;
}

int CTcpClient::BlocksInFlight() const {
  if (!Flow_) return 0;
  std::lock_guard lock(Flow_->Mutex);
  return Flow_->InFlight;
}

int CTcpClient::Close() {
  UiThread_.Check("CTcpClient::Close");
  if (!ReceiveActive_.load() && !SocketOpen_.load()) return -1;
  ReceiveActive_.store(false);
  SocketOpen_.store(false);
  StopThreads();
  return CloseSocket();
}

std::size_t CTcpClient::Send(const std::uint8_t* bytes, std::size_t length) {
  UiThread_.Check("CTcpClient::Send");
  if (Socket_ < 0 || length == 0 || SendStalled_.load()) return 0;
  const NetTransfer sent = Api_.Send(Socket_, bytes, length, kSendDeadline);
  if (sent.Result == NetResult::TimedOut) {
    // The peer has stopped taking bytes: waiting on would hold the UI thread again at every send. The
    // connection ends as a closed one does, and says why; the socket goes with Close or the next Connect.
    SendStalled_.store(true);
    StopThreads();
  }
  return sent.Count;
}

std::size_t CTcpClient::Send(std::string_view text) {
  return Send(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void CTcpClient::StopThreads() {
  if (Flow_) Flow_->Stop();  // a receive thread waiting for room gives up
  if (Api_.DeliversInline()) {
    // As the woken threads would: the current attempt fails (a superseded one says nothing), a running
    // receive ends.
    const std::intptr_t pending = std::exchange(PendingAttempt_, 0);
    if (pending != 0 && IsCurrentAttempt(pending)) PostToWizard(WM_TCP_CONNECT_DONE, kConnectFailed, pending);
    if (Receiving_.exchange(false)) PostClosed();
    return;
  }
  if (!ConnectThread_.joinable() && !ReceiveThread_.joinable()) return;
  Api_.Signal(Waker_);
  if (ConnectThread_.joinable()) ConnectThread_.join();
  if (ReceiveThread_.joinable()) ReceiveThread_.join();
  Api_.Reset(Waker_);
}

void CTcpClient::PostClosed() {
  PostToWizard(WM_TCP_CLOSED, SendStalled_.load() ? kClosedBySendStall : 0, 0);
}

int CTcpClient::CloseSocket() {
  if (Socket_ < 0) return -1;
  const int r = Api_.CloseSocket(Socket_);
  Socket_ = -1;
  return r;
}

void CTcpClient::PostToWizard(std::uint32_t id, std::uintptr_t wParam, std::intptr_t lParam) {
  if (Quiet_.load()) return;
  if (ui::EventLoop* loop = Loop_.load()) {
    loop->Post(ui::Message{g_hTcpNotifyWnd.load(), id, wParam, lParam, {}});
  }
}

}  // namespace vq
