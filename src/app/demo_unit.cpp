#include "app/demo_unit.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "link/tcpip_connection_dlg.h"

namespace vq::app {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// vqsim is up in milliseconds; this is a ceiling for a loaded machine, not an expectation.
constexpr auto kStartPatience = 10s;
constexpr auto kStopPatience = 2s;

// Reads the child's lines until "ready"; false on its end or when the wait runs out.
bool ReadAnnouncement(ChildProcess& child, bool wantSerial, std::string& serial, std::string& tcp) {
  const auto deadline = Clock::now() + kStartPatience;
  std::string line;
  while (child.ReadLine(line, deadline) == LineResult::Line) {
    if (line == "ready") return (!wantSerial || !serial.empty()) && !tcp.empty();
    if (line.starts_with("serial: ")) serial = line.substr(8);
    if (line.starts_with("tcp: ")) tcp = line.substr(5);
  }
  return false;
}

// The four numbers of a dotted IPv4 address in order: each 0 to 255 in decimal, without leading zeros.
std::optional<std::array<std::uint8_t, 4>> ParseDottedQuad(std::string_view text) {
  std::array<std::uint8_t, 4> octets{};
  const char* at = text.data();
  const char* const last = text.data() + text.size();
  for (std::size_t i = 0; i < octets.size(); ++i) {
    if (i > 0) {
      if (at == last || *at != '.') return std::nullopt;
      ++at;
    }
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(at, last, value);
    if (ec != std::errc() || end - at > 3 || (end - at > 1 && *at == '0') || value > 255) return std::nullopt;
    octets[i] = static_cast<std::uint8_t>(value);
    at = end;
  }
  if (at != last) return std::nullopt;
  return octets;
}

// "a.b.c.d:port" as vqsim prints where it listens.
std::optional<TcpTarget> TargetOf(const std::string& endpoint) {
  const std::size_t colon = endpoint.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  const auto address = ParseDottedQuad(std::string_view(endpoint).substr(0, colon));
  if (!address) return std::nullopt;
  unsigned port = 0;
  const char* first = endpoint.data() + colon + 1;
  const char* last = endpoint.data() + endpoint.size();
  const auto [end, ec] = std::from_chars(first, last, port);
  if (ec != std::errc() || end != last || port == 0 || port > 65535) return std::nullopt;
  TcpTarget target;
  std::copy(address->begin(), address->end(), target.Address.begin());  // the first octet first
  target.Port = static_cast<std::uint16_t>(port);
  return target;
}

}  // namespace

std::string OwnExecutable() { return SystemOwnExecutable(); }

std::string FindVqsim(const std::string& ownExecutable) {
  if (!ownExecutable.empty()) {
    const std::filesystem::path dir = std::filesystem::path(ownExecutable).parent_path();
    for (const auto& candidate : {dir / "vqsim", dir / ".." / ".." / "sim" / "vqsim"}) {
      if (IsExecutableFile(candidate.string())) return candidate.lexically_normal().string();
    }
  }
  return "vqsim";
}

DemoUnit::~DemoUnit() { Stop(); }

bool DemoUnit::Start(const std::string& vqsim, std::string& error, std::string tempRoot) {
  Stop();
  if (tempRoot.empty()) tempRoot = SystemTempRoot();
  std::string reason;
  Folder_ = MakePrivateFolder(tempRoot, "vqmanager-demo", reason);
  if (Folder_.empty()) {
    error = "cannot make a folder in " + tempRoot + ": " + reason;
    return false;
  }
  const bool serialLink = DemoSerialLinkPossible();
  const std::string link = serialLink ? Folder_ + "/serial" : std::string();
  std::vector<std::string> args{vqsim, "--mode", "app", "--tcp", "127.0.0.1:0"};
  if (serialLink) args.push_back("--serial=" + link);
  switch (Child_.Start(args, reason)) {
    case StartResult::Ok:
      break;
    case StartResult::NotRunnable:
      error = "cannot run " + vqsim + ": " + reason;
      Stop();
      return false;
    case StartResult::Failed:
      error = reason;
      Stop();
      return false;
  }
  std::string serial, tcp;
  const bool announced = ReadAnnouncement(Child_, serialLink, serial, tcp);
  // What vqsim prints later (where it listens after a network restart) is not needed here.
  Child_.CloseOutput();
  if (!announced) {
    error = vqsim + " did not start (see its message above)";
    Stop();
    return false;
  }
  SerialLink_ = link;
  Tcp_ = tcp;
  return true;
}

void DemoUnit::Stop() {
  Child_.Stop(kStopPatience);
  if (!Folder_.empty()) {
    // vqsim removes its link when it ends cleanly; not when it was killed.
    std::error_code ec;
    std::filesystem::remove_all(Folder_, ec);
    Folder_.clear();
  }
  SerialLink_.clear();
  Tcp_.clear();
}

bool OfferDemoUnit(const DemoUnit& demo, std::vector<std::string>& ports) {
  const auto target = TargetOf(demo.TcpEndpoint());
  if (!target) return false;
  SetDemoTcpTarget(target);
  if (!demo.SerialLink().empty()) ports.insert(ports.begin(), demo.SerialLink());
  return true;
}

}  // namespace vq::app
