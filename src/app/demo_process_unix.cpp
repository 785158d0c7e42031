/*
 * Runs a child program through fork and exec and hands back its standard output line by line.
 * Start leaves the child's process id in Id_ and the pipe's read end in Output_; ReadLine draws on
 * that pipe through Pending_, and Stop closes it, ends the child and reaps it. Start calls Stop
 * first, so one object holds at most one child. The free functions answer questions about paths
 * and make the private folder.
 */
#include "app/demo_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace vq::app {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

std::string SystemOwnExecutable() {
  std::error_code ec;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

bool IsExecutableFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && access(path.c_str(), X_OK) == 0;
}

std::string SystemTempRoot() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

std::string MakePrivateFolder(const std::string& root, const std::string& pattern, std::string& reason) {
  std::string folder = root + "/" + pattern + "-XXXXXX";
  // mkdtemp replaces the six X's in the string's own buffer, so folder holds the real name
  // afterwards; the folder gets mode 0700.
  if (mkdtemp(folder.data()) == nullptr) {
    reason = std::strerror(errno);
    return {};
  }
  return folder;
}

StartResult ChildProcess::Start(const std::vector<std::string>& args, std::string& reason) {
  Stop(0ms);
  // out: the child's stdout; failed: the reason exec failed (nothing arrives when it succeeded).
  int out[2] = {-1, -1};
  int failed[2] = {-1, -1};
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(failed, O_CLOEXEC) != 0) {
    reason = std::string("pipe: ") + std::strerror(errno);
    CloseFd(out[0]), CloseFd(out[1]), CloseFd(failed[0]), CloseFd(failed[1]);
    return StartResult::Failed;
  }
  // Built before the fork because allocating memory in the child is not async-signal-safe; execvp
  // wants writable pointers and a closing null.
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Taken before the fork: prctl covers only a parent that dies after the call, and comparing ids
  // catches one that died earlier.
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
    const int why = errno;
    [[maybe_unused]] const ssize_t written = write(failed[1], &why, sizeof why);
    _exit(127);
  }
  // While the parent held these write ends, neither the read below nor ReadLine could ever see end
  // of file.
  CloseFd(out[1]);
  CloseFd(failed[1]);
  if (pid < 0) {
    reason = std::string("fork: ") + std::strerror(errno);
    CloseFd(out[0]), CloseFd(failed[0]);
    return StartResult::Failed;
  }
  Id_ = pid;
  Output_ = out[0];

  int why = 0;
  ssize_t got;
  // Blocks until exec settles it: success closes the child's close-on-exec end and gives 0 bytes,
  // failure delivers a whole errno.
  do {
    got = read(failed[0], &why, sizeof why);
  } while (got < 0 && errno == EINTR);
  CloseFd(failed[0]);
  if (got == static_cast<ssize_t>(sizeof why)) {
    // The child ends at once by itself.
    reason = std::strerror(why);
    CloseOutput();
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    Id_ = -1;
    return StartResult::NotRunnable;
  }
  return StartResult::Ok;
}

LineResult ChildProcess::ReadLine(std::string& line, Clock::time_point deadline) {
  for (;;) {
    // Buffered lines come first, even past the deadline: "a\nb" returns "a" and keeps "b", which
    // is dropped if the output ends without a newline.
    if (const std::size_t end = Pending_.find('\n'); end != std::string::npos) {
      line = Pending_.substr(0, end);
      Pending_.erase(0, end + 1);
      return LineResult::Line;
    }
    if (Output_ < 0) return LineResult::Ended;
    if (Clock::now() >= deadline) return LineResult::TimedOut;
    pollfd p{static_cast<int>(Output_), POLLIN, 0};
    const int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    // The deadline may pass between the two clock readings, and a negative timeout would make poll
    // wait forever.
    const int ready = poll(&p, 1, std::max(left, 0));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return LineResult::Ended;
    if (ready == 0) return LineResult::TimedOut;
    char buffer[512];
    const ssize_t n = read(static_cast<int>(Output_), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return LineResult::Ended;
    Pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

void ChildProcess::CloseOutput() {
  int fd = static_cast<int>(Output_);
  CloseFd(fd);
  Output_ = -1;
  Pending_.clear();
}

void ChildProcess::Stop(std::chrono::milliseconds patience) {
  CloseOutput();
  // kill treats 0 and -1 as groups of processes, so they must not reach it.
  if (Id_ <= 0) return;
  const auto pid = static_cast<pid_t>(Id_);
  kill(pid, SIGTERM);
  const auto deadline = Clock::now() + patience;
  int status = 0;
  pid_t done = 0;
  // waitpid gives 0 while the child runs; with zero patience it is asked once, then SIGKILL
  // follows.
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  if (done == 0) {
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  Id_ = -1;
}

bool DemoSerialLinkPossible() { return true; }

}  // namespace vq::app
