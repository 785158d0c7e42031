// The programs as child processes, for the end-to-end tests and the benchmark: vqsim, which says where
// it serves, and vqctl, whose output is read line by line with the time each line came.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace e2e {

using Clock = std::chrono::steady_clock;

struct OutputLine {
  Clock::time_point At;
  std::string Text;
};

// One child: its stdout and stderr each on a pipe, read as lines.
class ChildProcess {
 public:
  // cwd: where it runs (empty: here).
  ChildProcess(const std::string& program, std::vector<std::string> args, const std::string& cwd = {}) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    if (pipe2(err, O_CLOEXEC) != 0) {
      close(out[0]);
      close(out[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&Pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) Pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    Out_ = out[0];
    Err_ = err[0];
  }

  ~ChildProcess() {
    Stop();
    for (int fd : {Out_, Err_}) {
      if (fd >= 0) close(fd);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return Pid_ > 0; }
  pid_t Pid() const { return Pid_; }

  // The next line on stdout (without its line end), or none once it is closed or the wait runs out.
  bool NextLine(std::string& line, std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    while (Taken_ >= OutLines.size()) {
      if (Out_ < 0 || Clock::now() >= deadline) return false;
      Pump(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    }
    line = OutLines[Taken_++].Text;
    return true;
  }

  // Reads both pipes until the child ends (or the wait runs out: then it is killed); its exit code,
  // -1 when it did not exit by itself.
  int Wait(std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    while ((Out_ >= 0 || Err_ >= 0) && Clock::now() < deadline) {
      Pump(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    }
    if (Out_ >= 0 || Err_ >= 0) {
      Stop(SIGKILL);
      return -1;
    }
    return Reap(true);
  }

  // Sends it a signal and goes on (Wait reads what it still says).
  void Signal(int signal) {
    if (Pid_ > 0) kill(Pid_, signal);
  }

  // Asks the child to end (SIGTERM) and waits for it; its exit code, or -1.
  int Stop(int signal = SIGTERM) {
    if (Pid_ <= 0) return ExitCode_;
    kill(Pid_, signal);
    return Reap(true);
  }

  // The signal that ended it (0: it exited, or has not ended). A child killed by Wait's limit ends by
  // SIGKILL.
  int TermSignal() const { return TermSignal_; }

  // Everything read so far.
  std::vector<OutputLine> OutLines;
  std::string Out;
  std::string Err;
  Clock::time_point ErrAt{};  // when stderr last got something

 private:
  int Reap(bool block) {
    int status = 0;
    if (Pid_ > 0 && waitpid(Pid_, &status, block ? 0 : WNOHANG) == Pid_) {
      ExitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      TermSignal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      Pid_ = -1;
    }
    return ExitCode_;
  }

  void Pump(std::chrono::milliseconds wait) {
    pollfd fds[2] = {{Out_, POLLIN, 0}, {Err_, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(std::max<long long>(0, std::min<long long>(wait.count(), 100)))) <= 0) return;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? Out_ : Err_;
      if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fd);
        fd = -1;
        continue;
      }
      const auto now = Clock::now();
      if (i == 1) {
        Err.append(buffer, static_cast<std::size_t>(n));
        ErrAt = now;
        continue;
      }
      Out.append(buffer, static_cast<std::size_t>(n));
      Partial_.append(buffer, static_cast<std::size_t>(n));
      for (auto end = Partial_.find('\n'); end != std::string::npos; end = Partial_.find('\n')) {
        OutLines.push_back({now, Partial_.substr(0, end)});
        Partial_.erase(0, end + 1);
      }
    }
  }

  pid_t Pid_ = -1;
  int Out_ = -1;
  int Err_ = -1;
  int ExitCode_ = -1;
  int TermSignal_ = 0;
  std::string Partial_;
  std::size_t Taken_ = 0;
};

// vqsim as a child: it prints where it serves, then "ready".
class Vqsim {
 public:
  Vqsim(const std::string& program, std::vector<std::string> args) : Child_(program, std::move(args)) {
    for (std::string line; Child_.NextLine(line, std::chrono::seconds(10)) && line != "ready";) {
      if (line.starts_with("serial: ")) Serial = line.substr(8);
      if (line.starts_with("tcp: ")) Tcp = line.substr(5);
      if (line.starts_with("http: ")) Http = line.substr(6);
    }
  }
  bool Ready() const { return !Serial.empty() || !Tcp.empty() || !Http.empty(); }
  int Stop() { return Child_.Stop(); }
  ChildProcess& Process() { return Child_; }

  std::string Serial, Tcp, Http;

 private:
  ChildProcess Child_;
};

}  // namespace e2e
