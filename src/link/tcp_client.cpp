#include "link/tcp_client.h"

#include <array>
#include <system_error>
#include <vector>

#include "shell/messages.h"
#include "shell/notify_windows.h"
#include "ui/event_loop.h"
#include "ui/services.h"

namespace vq {

namespace {
constexpr std::uint32_t kNoAddress = 0xFFFFFFFFu;  // INADDR_NONE
constexpr std::uintptr_t kConnectFailed = static_cast<std::uintptr_t>(-1);
}  // namespace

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
  ReceiveActive_.store(false);
  SocketOpen_.store(false);
  Port_ = port;
  // The attempt before this one is superseded: it posts nothing more, and its socket goes.
  const std::intptr_t tag = Attempt_.fetch_add(1) + 1;
  StopThreads();
  CloseSocket();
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

  if (Waker_ < 0) Waker_ = Api_.OpenWaker();
  if (Waker_ < 0) return false;
  Socket_ = Api_.OpenStream();
  if (Socket_ < 0) return false;
  SocketOpen_.store(true);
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
  if (Socket_ < 0) return;
  if (ReceiveThread_.joinable()) {
    if (Receiving_.load()) return;  // never two receive threads on one socket
    ReceiveThread_.join();
  }
  Loop_.store(ui::EventLoop::Current());
  ReceiveActive_.store(true);
  Receiving_.store(true);
  try {
    ReceiveThread_ = std::thread([this, socket = Socket_] { ReceiveThread(socket); });
  } catch (const std::system_error&) {
    Receiving_.store(false);
    if (ReceiveActive_.load() || SocketOpen_.load()) {
      ReceiveActive_.store(false);
      SocketOpen_.store(false);
      CloseSocket();
    }
  }
}

void CTcpClient::ReceiveThread(int socket) {
  // Each block travels as its own copy, so the next receive never overwrites one not yet read.
  std::array<std::uint8_t, 1024> buffer;
  while (ReceiveActive_.load()) {
    const NetTransfer got = Api_.Receive(socket, buffer.data(), buffer.size(), Waker_);
    if (got.Result != NetResult::Ok) break;
    std::vector<std::uint8_t> block(buffer.begin(), buffer.begin() + static_cast<long>(got.Count));
    block.push_back(0);
    PostToWizard(WM_TCP_RX, got.Count, 0, std::move(block));
  }
  PostToWizard(WM_TCP_CLOSED, 0, 0);
  Receiving_.store(false);
}

int CTcpClient::Close() {
  if (!ReceiveActive_.load() && !SocketOpen_.load()) return -1;
  ReceiveActive_.store(false);
  SocketOpen_.store(false);
  StopThreads();
  return CloseSocket();
}

std::size_t CTcpClient::Send(const std::uint8_t* bytes, std::size_t length) {
  if (Socket_ < 0 || length == 0) return 0;
  return Api_.Send(Socket_, bytes, length);
}

std::size_t CTcpClient::Send(std::string_view text) {
  return Send(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void CTcpClient::StopThreads() {
  if (!ConnectThread_.joinable() && !ReceiveThread_.joinable()) return;
  Api_.Signal(Waker_);
  if (ConnectThread_.joinable()) ConnectThread_.join();
  if (ReceiveThread_.joinable()) ReceiveThread_.join();
  Api_.Reset(Waker_);
}

int CTcpClient::CloseSocket() {
  if (Socket_ < 0) return -1;
  const int r = Api_.CloseSocket(Socket_);
  Socket_ = -1;
  return r;
}

void CTcpClient::PostToWizard(std::uint32_t id, std::uintptr_t wParam, std::intptr_t lParam,
                              std::vector<std::uint8_t> bytes) {
  if (Quiet_.load()) return;
  ui::Payload payload;
  if (!bytes.empty()) payload = std::move(bytes);
  if (ui::EventLoop* loop = Loop_.load()) {
    loop->Post(ui::Message{g_hTcpNotifyWnd.load(), id, wParam, lParam, std::move(payload)});
  }
}

}  // namespace vq
