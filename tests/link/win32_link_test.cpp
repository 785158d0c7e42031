// The link's Windows seams on the system itself: the registry, Winsock on loopback, and a COM port
// when the environment names one (a pseudo-terminal behind the port, with the simulated unit on it).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "link/port_node.h"
#include "link/port_source.h"
#include "link/serial_port_device.h"
#include "link/socket_api.h"
#include "ui/wide_text.h"

#include <winsock2.h>
#include <windows.h>

namespace {

using namespace std::chrono_literals;

// The program starts Winsock at its own start; the tests do it here.
class WinsockEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    WSADATA data{};
    ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override { ::WSACleanup(); }
};
[[maybe_unused]] const auto* const kWinsock = ::testing::AddGlobalTestEnvironment(new WinsockEnvironment);

// A hang guard, not a measurement: what should end at once gets this long before the test gives up.
constexpr auto kHangGuard = 10s;

// ---- the registry walk ----

constexpr const wchar_t* kUsbKey = L"SYSTEM\\CurrentControlSet\\Enum\\USB";
constexpr const wchar_t* kDeviceName = L"VID_0403&PID_6001";

// Makes the keys of a USB serial adapter on COM9 and takes away what it made.
class UsbPortKeys {
 public:
  UsbPortKeys() {
    HKEY usb = nullptr;
    DWORD disposition = 0;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kUsbKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &usb,
                          &disposition) != ERROR_SUCCESS) {
      return;
    }
    MadeUsb_ = disposition == REG_CREATED_NEW_KEY;
    HKEY instance = nullptr;
    const std::wstring instancePath = std::wstring(kDeviceName) + L"\\AB12CD";
    if (::RegCreateKeyExW(usb, instancePath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &instance,
                          &disposition) == ERROR_SUCCESS) {
      MadeDevice_ = true;
      HKEY parameters = nullptr;
      Ok_ = SetText(instance, L"Class", "Ports") &&
            SetText(instance, L"FriendlyName",
                    "USB Serial Port (COM9) \xE2\x80\x93 Pr\xC3\xBC"
                    "fstand") &&
            ::RegCreateKeyExW(instance, L"Device Parameters", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &parameters, nullptr) == ERROR_SUCCESS &&
            SetText(parameters, L"PortName", "COM9");
      if (parameters) ::RegCloseKey(parameters);
      ::RegCloseKey(instance);
    }
    ::RegCloseKey(usb);
  }
  ~UsbPortKeys() {
    if (MadeUsb_) {
      ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kUsbKey);
    } else if (MadeDevice_) {
      ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kUsbKey) + L"\\" + kDeviceName).c_str());
    }
  }
  bool Ok() const { return Ok_; }

 private:
  static bool SetText(HKEY key, const wchar_t* name, const std::string& text) {
    const std::wstring wide = ui::Widen(text);
    return ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                            static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }

  bool MadeUsb_ = false;
  bool MadeDevice_ = false;
  bool Ok_ = false;
};

TEST(Win32RegistryTest, TheSystemSourceFindsAUsbPortWithItsIdentity) {
  std::vector<vq::ComPortInfo> ports;
  {
    UsbPortKeys keys;
    ASSERT_TRUE(keys.Ok()) << "cannot write the test's keys under HKLM";
    ASSERT_TRUE(vq::MakeSystemPortSource()->Read(ports));
  }
  const auto com9 =
      std::find_if(ports.begin(), ports.end(), [](const auto& p) { return p.PortName == "COM9"; });
  ASSERT_NE(com9, ports.end());
  EXPECT_EQ(com9->FriendlyName,
            "USB Serial Port (COM9) \xE2\x80\x93 Pr\xC3\xBC"
            "fstand");
  EXPECT_EQ(com9->EnumeratorName, "USB");
  EXPECT_EQ(com9->UsbVendorId, "0403");
  EXPECT_EQ(com9->UsbProductId, "6001");
  EXPECT_EQ(com9->SerialNumber, "AB12CD");

  // The keys are gone again, and so is the port.
  ports.clear();
  ASSERT_TRUE(vq::MakeSystemPortSource()->Read(ports));
  EXPECT_TRUE(std::none_of(ports.begin(), ports.end(), [](const auto& p) { return p.PortName == "COM9"; }));
}

// ---- Winsock on loopback ----

// A listening socket on 127.0.0.1 at a port of the system's choosing.
class Listener {
 public:
  Listener() {
    Socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = ::inet_addr("127.0.0.1");
    int size = sizeof at;
    if (::bind(Socket_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && ::listen(Socket_, 4) == 0 &&
        ::getsockname(Socket_, reinterpret_cast<sockaddr*>(&at), &size) == 0) {
      Port_ = ntohs(at.sin_port);
    }
  }
  ~Listener() { Close(); }
  void Close() {
    if (Socket_ != INVALID_SOCKET) ::closesocket(Socket_);
    Socket_ = INVALID_SOCKET;
  }
  std::uint16_t Port() const { return Port_; }
  SOCKET Accept() { return ::accept(Socket_, nullptr, nullptr); }

 private:
  SOCKET Socket_ = INVALID_SOCKET;
  std::uint16_t Port_ = 0;
};

class Win32SocketTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (Socket >= 0) Api.CloseSocket(Socket);
    if (Waker >= 0) Api.CloseWaker(Waker);
  }
  vq::NetResult ConnectTo(std::uint16_t port) {
    Socket = Api.OpenStream();
    Waker = Api.OpenWaker();
    EXPECT_GE(Socket, 0);
    EXPECT_GE(Waker, 0);
    return Api.Connect(Socket, Api.ParseDotted("127.0.0.1"), port, Waker);
  }

  vq::SocketApi& Api = vq::SystemSocketApi();
  int Socket = -1;
  int Waker = -1;
};

TEST_F(Win32SocketTest, BytesGoBothWaysAndThePeersCloseEndsTheReceive) {
  Listener listener;
  ASSERT_NE(listener.Port(), 0);
  ASSERT_EQ(ConnectTo(listener.Port()), vq::NetResult::Ok);
  const SOCKET peer = listener.Accept();
  ASSERT_NE(peer, INVALID_SOCKET);

  const std::string out = "(ReadAV)";
  const auto sent = Api.Send(Socket, reinterpret_cast<const std::uint8_t*>(out.data()), out.size(), 1s);
  EXPECT_EQ(sent.Result, vq::NetResult::Ok);
  EXPECT_EQ(sent.Count, out.size());
  std::string got(out.size(), '\0');
  int have = 0;
  while (have < static_cast<int>(got.size())) {
    const int n = ::recv(peer, got.data() + have, static_cast<int>(got.size()) - have, 0);
    ASSERT_GT(n, 0);
    have += n;
  }
  EXPECT_EQ(got, out);

  // The reply is already there when the receive starts: it is returned, not waited for.
  const std::string reply = "(1.02)";
  ASSERT_EQ(::send(peer, reply.data(), static_cast<int>(reply.size()), 0), static_cast<int>(reply.size()));
  std::string received;
  while (received.size() < reply.size()) {
    std::uint8_t buffer[64];
    const auto r = Api.Receive(Socket, buffer, sizeof buffer, Waker);
    ASSERT_EQ(r.Result, vq::NetResult::Ok);
    received.append(reinterpret_cast<const char*>(buffer), r.Count);
  }
  EXPECT_EQ(received, reply);

  ::closesocket(peer);
  std::uint8_t buffer[16];
  EXPECT_EQ(Api.Receive(Socket, buffer, sizeof buffer, Waker).Result, vq::NetResult::Closed);
}

TEST_F(Win32SocketTest, AWakeEndsABlockedReceiveAndStaysUntilReset) {
  Listener listener;
  ASSERT_EQ(ConnectTo(listener.Port()), vq::NetResult::Ok);
  const SOCKET peer = listener.Accept();
  ASSERT_NE(peer, INVALID_SOCKET);

  auto receive = std::async(std::launch::async, [&] {
    std::uint8_t buffer[16];
    return Api.Receive(Socket, buffer, sizeof buffer, Waker).Result;
  });
  std::this_thread::sleep_for(50ms);  // let it block; the result is the same if it had not yet
  Api.Signal(Waker);
  ASSERT_EQ(receive.wait_for(kHangGuard), std::future_status::ready);
  EXPECT_EQ(receive.get(), vq::NetResult::Woken);

  // Still signalled: the next receive does not block, even with bytes there.
  ::send(peer, "x", 1, 0);
  std::uint8_t buffer[16];
  EXPECT_EQ(Api.Receive(Socket, buffer, sizeof buffer, Waker).Result, vq::NetResult::Woken);
  Api.Reset(Waker);
  const auto r = Api.Receive(Socket, buffer, sizeof buffer, Waker);
  EXPECT_EQ(r.Result, vq::NetResult::Ok);
  EXPECT_EQ(r.Count, 1u);
  ::closesocket(peer);
}

TEST_F(Win32SocketTest, APortNobodyListensOnIsRefused) {
  std::uint16_t port = 0;
  {
    Listener gone;
    port = gone.Port();
  }
  ASSERT_NE(port, 0);
  EXPECT_EQ(ConnectTo(port), vq::NetResult::Refused);
}

TEST_F(Win32SocketTest, DottedTextAndNames) {
  EXPECT_EQ(Api.ParseDotted("127.0.0.1"), htonl(0x7F000001));
  EXPECT_EQ(Api.ParseDotted("not an address"), 0xFFFFFFFFu);
  EXPECT_EQ(Api.Resolve("localhost"), std::optional<std::uint32_t>(htonl(0x7F000001)));
  EXPECT_EQ(Api.Resolve("no-such-host.invalid"), std::nullopt);
}

// ---- a COM port ----

// The port the environment names, e.g. COM7, with the simulated unit in application mode behind it.
const char* TestPort() { return std::getenv("VQ_TEST_COM_PORT"); }

// Reads until a whole bracketed reply is there or the time is up.
std::string ReadReply(vq::SerialPortDevice& device, std::chrono::milliseconds within) {
  std::string reply;
  const auto end = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < end && reply.find(')') == std::string::npos) {
    auto wait = std::async(std::launch::async, [&] { return device.Wait(vq::WaitFor::PortOrWake); });
    if (wait.wait_until(end) != std::future_status::ready) {
      device.Wake();
      wait.get();
      break;
    }
    if (wait.get() != vq::WaitResult::Readable) break;
    std::uint8_t buffer[256];
    const long n = device.Read(buffer, sizeof buffer);
    if (n < 0) break;
    reply.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
  }
  return reply;
}

class Win32SerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestPort()) GTEST_SKIP() << "VQ_TEST_COM_PORT names no COM port";
    Port = TestPort();
  }
  std::string Port;
};

TEST_F(Win32SerialTest, TheUnitAnswersThroughThePort) {
  auto device = vq::MakeSystemSerialPortDevice();
  ASSERT_EQ(device->Open(Port), vq::DeviceResult::Ok);
  ASSERT_EQ(device->Configure(115200), vq::DeviceResult::Ok);
  ASSERT_TRUE(device->PrepareWait());
  const std::string request = "(ReadAV)";
  EXPECT_EQ(device->Write(reinterpret_cast<const std::uint8_t*>(request.data()), request.size(), 1s),
            request.size());
  const std::string reply = ReadReply(*device, 1s);
  EXPECT_EQ(reply.substr(0, 1), "(") << reply;
  device->Close();

  // The prefixed device path names the same port.
  EXPECT_EQ(device->Open("\\\\.\\" + Port), vq::DeviceResult::Ok);
  device->Close();
}

TEST_F(Win32SerialTest, APortHeldElsewhereIsBusyAndLooksTaken) {
  EXPECT_TRUE(vq::IsTerminalDevice(Port));
  EXPECT_EQ(vq::ReadWriteAccess(Port), vq::NodeAccess::Ok);

  auto first = vq::MakeSystemSerialPortDevice();
  ASSERT_EQ(first->Open(Port), vq::DeviceResult::Ok);
  auto second = vq::MakeSystemSerialPortDevice();
  EXPECT_EQ(second->Open(Port), vq::DeviceResult::Busy);
  EXPECT_EQ(vq::ReadWriteAccess(Port), vq::NodeAccess::Taken);
  EXPECT_TRUE(vq::IsTerminalDevice(Port));                       // looking does not need the port
  first->Close();
  EXPECT_EQ(second->Open(Port), vq::DeviceResult::Ok);
}

TEST_F(Win32SerialTest, CloseEndsTheReadersWaitAtOnce) {
  auto device = vq::MakeSystemSerialPortDevice();
  ASSERT_EQ(device->Open(Port), vq::DeviceResult::Ok);
  ASSERT_EQ(device->Configure(115200), vq::DeviceResult::Ok);
  ASSERT_TRUE(device->PrepareWait());
  // The channel's order: wake the reader, join it, close. The reader's event wait is still pending then.
  auto reader = std::async(std::launch::async, [&] { return device->Wait(vq::WaitFor::PortOrWake); });
  std::this_thread::sleep_for(50ms);  // let it block; a wake before the wait ends it the same way
  auto closing = std::async(std::launch::async, [&] {
    device->Wake();
    const auto woken = reader.get();
    device->Close();
    return woken;
  });
  ASSERT_EQ(closing.wait_for(kHangGuard), std::future_status::ready);
  EXPECT_EQ(closing.get(), vq::WaitResult::Woken);
}

TEST(Win32PortNodeTest, AMissingPortIsNeitherTerminalNorReachable) {
  EXPECT_FALSE(vq::IsTerminalDevice("COM199"));
  EXPECT_EQ(vq::ReadWriteAccess("COM199"), vq::NodeAccess::Missing);
  EXPECT_FALSE(vq::IsTerminalDevice("C:\\windows"));
  auto device = vq::MakeSystemSerialPortDevice();
  EXPECT_EQ(device->Open("COM199"), vq::DeviceResult::NotFound);
}

}  // namespace
