#include "app/demo_unit.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "link/tcpip_connection_dlg.h"

namespace vq::app {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// vqsim is up in milliseconds; this is a ceiling for a loaded machine, not an expectation.
constexpr auto kStartPatience = 10s;
constexpr auto kStopPatience = 2s;

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

bool Executable(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && access(path.c_str(), X_OK) == 0;
}

// Reads stdout lines of the child until "ready"; false on its end or when the wait runs out.
bool ReadAnnouncement(int fd, std::string& serial, std::string& tcp) {
  std::string pending;
  const auto deadline = Clock::now() + kStartPatience;
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          deadline - Clock::now()).count());
    const int ready = poll(&p, 1, std::max(left, 0));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line == "ready") return !serial.empty() && !tcp.empty();
      if (line.starts_with("serial: ")) serial = line.substr(8);
      if (line.starts_with("tcp: ")) tcp = line.substr(5);
    }
  }
  return false;
}

// "a.b.c.d:port" as vqsim prints where it listens.
std::optional<TcpTarget> TargetOf(const std::string& endpoint) {
  const std::size_t colon = endpoint.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  in_addr address{};
  if (inet_pton(AF_INET, endpoint.substr(0, colon).c_str(), &address) != 1) return std::nullopt;
  unsigned port = 0;
  const char* first = endpoint.data() + colon + 1;
  const char* last = endpoint.data() + endpoint.size();
  const auto [end, ec] = std::from_chars(first, last, port);
  if (ec != std::errc() || end != last || port == 0 || port > 65535) return std::nullopt;
  TcpTarget target;
  std::memcpy(target.Address.data(), &address.s_addr, 4);  // network order: the first octet first
  target.Port = static_cast<std::uint16_t>(port);
  return target;
}

}  // namespace

std::string OwnExecutable() {
  std::error_code ec;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

std::string FindVqsim(const std::string& ownExecutable) {
  if (!ownExecutable.empty()) {
    const std::filesystem::path dir = std::filesystem::path(ownExecutable).parent_path();
    for (const auto& candidate : {dir / "vqsim", dir / ".." / ".." / "sim" / "vqsim"}) {
      if (Executable(candidate)) return candidate.lexically_normal().string();
    }
  }
  return "vqsim";
}

DemoUnit::~DemoUnit() { Stop(); }

bool DemoUnit::Start(const std::string& vqsim, std::string& error, std::string tempRoot) {
  Stop();
  if (tempRoot.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    tempRoot = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  }
  std::string folder = tempRoot + "/vqmanager-demo-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) {
    error = "cannot make a folder in " + tempRoot + ": " + std::strerror(errno);
    return false;
  }
  Folder_ = folder;
  const std::string link = Folder_ + "/serial";

  // out: the child's stdout; failed: the reason exec failed (nothing arrives when it succeeded).
  int out[2] = {-1, -1};
  int failed[2] = {-1, -1};
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(failed, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    CloseFd(out[0]), CloseFd(out[1]), CloseFd(failed[0]), CloseFd(failed[1]);
    Stop();
    return false;
  }
  std::vector<std::string> args = {vqsim, "--mode", "app", "--serial=" + link, "--tcp", "127.0.0.1:0"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);  // the program already went
    dup2(out[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, STDIN_FILENO);
    execvp(argv[0], argv.data());
    const int reason = errno;
    [[maybe_unused]] const ssize_t written = write(failed[1], &reason, sizeof reason);
    _exit(127);
  }
  CloseFd(out[1]);
  CloseFd(failed[1]);
  if (pid < 0) {
    error = std::string("fork: ") + std::strerror(errno);
    CloseFd(out[0]), CloseFd(failed[0]);
    Stop();
    return false;
  }
  Pid_ = pid;

  int reason = 0;
  ssize_t got;
  do {
    got = read(failed[0], &reason, sizeof reason);
  } while (got < 0 && errno == EINTR);
  CloseFd(failed[0]);
  if (got == static_cast<ssize_t>(sizeof reason)) {
    error = "cannot run " + vqsim + ": " + std::strerror(reason);
    CloseFd(out[0]);
    Stop();
    return false;
  }
  std::string serial, tcp;
  const bool announced = ReadAnnouncement(out[0], serial, tcp);
  // What vqsim prints later (where it listens after a network restart) is not needed here.
  CloseFd(out[0]);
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
  if (Pid_ > 0) {
    kill(Pid_, SIGTERM);
    const auto deadline = Clock::now() + kStopPatience;
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(Pid_, &status, WNOHANG)) == 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    if (done == 0) {
      kill(Pid_, SIGKILL);
      while (waitpid(Pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    Pid_ = -1;
  }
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
  ports.insert(ports.begin(), demo.SerialLink());
  return true;
}

}  // namespace vq::app
