/*
 * Runs each lane as a child process through posix_spawn, with its output on two non-blocking
 * pipes. Start fills Handles, WaitForLanes polls the pipes of running lanes, Read takes what has
 * come, and Reap collects the exit status. Reap leaves the pipes open but ends Running, and
 * WaitForLanes passes over such a lane, so its remaining output has to be fetched with Read
 * directly.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/lane_process.h"
#include "cli/stop_signals.h"

extern char** environ;

namespace vq {

// -1 marks what is not there: no process to signal or reap, or a pipe that is closed.
struct LaneProcess::Handles {
  pid_t Pid = -1;
  int Out = -1;
  int Err = -1;

  int& Fd(LanePipe pipe) { return pipe == LanePipe::Out ? Out : Err; }
};

namespace {

// Resetting fd makes a second close harmless; otherwise it could hit an unrelated file that had
// been given the same number.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

LaneProcess::LaneProcess() : Handles_(std::make_unique<Handles>()) {}

LaneProcess::~LaneProcess() {
  CloseFd(Handles_->Out);
  CloseFd(Handles_->Err);
}

bool LaneProcess::Start(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                        std::string& why) {
  int out[2], err[2];
  // Close-on-exec keeps these ends out of other lanes, where a stray write end would hold off the
  // pipe's end. The copies that dup2 makes in the child do not carry the flag.
  if (::pipe2(out, O_CLOEXEC) != 0) {
    why = std::strerror(errno);
    return false;
  }
  if (::pipe2(err, O_CLOEXEC) != 0) {
    why = std::strerror(errno);
    ::close(out[0]);
    ::close(out[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  // A child inherits the signal mask; with an empty one, stops blocked in this process still reach
  // the lane.
  posix_spawnattr_setsigmask(&attributes, &none);
  // A group of its own: the terminal's Ctrl-C reaches the lanes only as handed on, once per press.
  posix_spawnattr_setpgroup(&attributes, 0);
  // Without these flags the mask and group set above would be ignored.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> argv{"vqctl"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  // Pointers are taken only once argv is complete, as growing it could move the strings.
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  Handles& h = *Handles_;
  const int failed = ::posix_spawn(&h.Pid, program.c_str(), &actions, &attributes, pointers.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  // posix_spawn returns the error number itself rather than setting errno.
  if (failed != 0) {
    ::close(out[0]);
    ::close(err[0]);
    h.Pid = -1;
    why = std::strerror(failed);
    return false;
  }
  // Read without waiting: a lane is drained once it has exited, whoever else holds its pipes.
  for (const int fd : {out[0], err[0]}) ::fcntl(fd, F_SETFL, O_NONBLOCK);
  h.Out = out[0];
  h.Err = err[0];
  return true;
}

bool LaneProcess::Running() const { return Handles_->Pid > 0; }

long long LaneProcess::Id() const { return Handles_->Pid; }

bool LaneProcess::Open(LanePipe pipe) const { return Handles_->Fd(pipe) >= 0; }

PipeRead LaneProcess::Read(LanePipe pipe, std::string& text) {
  int& fd = Handles_->Fd(pipe);
  char buffer[65536];
  for (;;) {
    const ssize_t n = fd >= 0 ? ::read(fd, buffer, sizeof buffer) : 0;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return PipeRead::Empty;
    // End of file, an already closed pipe and any other read error all end up here, so reading
    // again after the end gives Closed again.
    if (n <= 0) {
      CloseFd(fd);
      return PipeRead::Closed;
    }
    text.assign(buffer, static_cast<std::size_t>(n));
    return PipeRead::Data;
  }
}

void LaneProcess::Close(LanePipe pipe) { CloseFd(Handles_->Fd(pipe)); }

void LaneProcess::Stop(int stop) {
  static_assert(kStopInterrupt == SIGINT && kStopTerminate == SIGTERM);
  // The check matters: kill with a pid of -1 would signal every process this user may signal.
  if (Running()) ::kill(Handles_->Pid, stop);
}

void LaneProcess::Kill() {
  if (Running()) ::kill(Handles_->Pid, SIGKILL);
}

std::optional<LaneExit> LaneProcess::Reap() {
  int status = 0;
  if (!Running() || ::waitpid(Handles_->Pid, &status, WNOHANG) != Handles_->Pid) return std::nullopt;
  // Once reaped, the number may be given to another process, so it is forgotten before Stop or
  // Kill could use it.
  Handles_->Pid = -1;
  if (WIFSIGNALED(status)) return LaneExit{true, WTERMSIG(status)};
  return LaneExit{false, WEXITSTATUS(status)};
}

std::vector<LaneReady> WaitForLanes(const std::vector<LaneProcess*>& lanes, const StopSignals& stops,
                                    std::chrono::milliseconds wait) {
  // Entry 0 is the stop handle, with a placeholder in owners to keep the indexes matched. A stop
  // ends the wait but is not in the result.
  std::vector<pollfd> fds{{static_cast<int>(stops.WaitHandle()), POLLIN, 0}};
  std::vector<LaneReady> owners{{0, LanePipe::Out}};
  for (std::size_t i = 0; i < lanes.size(); ++i) {
    if (!lanes[i]->Running()) continue;
    for (const LanePipe pipe : {LanePipe::Out, LanePipe::Err}) {
      const int fd = lanes[i]->Handles_->Fd(pipe);
      if (fd < 0) continue;
      fds.push_back({fd, POLLIN, 0});
      owners.push_back({i, pipe});
    }
  }
  ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
  std::vector<LaneReady> ready;
  for (std::size_t f = 1; f < fds.size(); ++f) {
    // A hang-up counts as ready so that Read gets to see the end and close the pipe.
    if (fds[f].revents & (POLLIN | POLLHUP | POLLERR)) ready.push_back(owners[f]);
  }
  return ready;
}

std::string SignalName(int signal) {
  // sigabbrev_np gives "SEGV" for SIGSEGV, and null for a number it does not know.
  const char* abbrev = sigabbrev_np(signal);
  return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(signal);
}

}  // namespace vq
