/*
 * Starts other programs for the tests and collects their exit status, either as a long-running
 * child that is stopped on destruction or as a short tool whose output is returned. Both go
 * through Spawn, which sets up the working folder and the standard streams. Running() reaps the
 * child and stores its status; WaitForExit() and Stop() are built on it, so the process is waited
 * for successfully only once.
 */
#include "child_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace x11test {

namespace {

using Clock = std::chrono::steady_clock;

// Spawns args with stdout to outFd (or logFile appended, or /dev/null) and stderr with it.
pid_t Spawn(const std::vector<std::string>& args, const std::string& folder, const std::string& logFile,
            int outFd) {
  if (args.empty()) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order added, so a relative log path is opened inside this folder.
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  if (outFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  } else {
    const char* out = logFile.empty() ? "/dev/null" : logFile.c_str();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out, O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // argv needs writable strings; the copy is not resized afterwards, so the pointers stay valid.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace

ChildProgram::ChildProgram(const std::vector<std::string>& args, const std::string& folder,
                           const std::string& logFile)
    : Pid_(Spawn(args, folder, logFile, -1)) {}

ChildProgram::~ChildProgram() { Stop(); }

bool ChildProgram::Running() {
  if (Pid_ <= 0 || Status_) return false;
  int status = 0;
  if (waitpid(Pid_, &status, WNOHANG) == Pid_) {
    // Death by a signal is reported as in a shell: SIGTERM, 15, gives 143.
    Status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return true;
}

// Returns empty if the child is still running at the limit or never started.
std::optional<int> ChildProgram::WaitForExit(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Running() && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
  return Status_;
}

void ChildProgram::Stop() {
  if (!Running()) return;
  kill(Pid_, SIGTERM);
  // This tests whether a status exists, so exit code 0 also counts as stopped.
  if (WaitForExit(5s)) return;
  kill(Pid_, SIGKILL);
  WaitForExit(5s);
}

std::optional<std::string> RunTool(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = Spawn(args, {}, {}, fds[1]);
  // The parent's write end must be closed, or the read would never see the end of output.
  close(fds[1]);
  if (pid <= 0) {
    close(fds[0]);
    return std::nullopt;
  }
  std::string out;
  const auto deadline = Clock::now() + limit;
  bool timedOut = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    // A timeout or interrupted poll goes back to the deadline check.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  // Output counts only after a normal exit with code 0; otherwise it is dropped.
  if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

}  // namespace x11test
