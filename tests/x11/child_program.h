#pragma once
// A program a test starts (vqmanager, vqsim, one of the X tools): its own working folder, its output
// in a file or captured, ended with SIGTERM (then SIGKILL) when the object goes.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace x11test {

using namespace std::chrono_literals;

class ChildProgram {
 public:
  // Starts args[0] (a path, or a name looked up on PATH) in folder (empty: this process's own), its
  // standard output and error appended to logFile (empty: /dev/null).
  ChildProgram(const std::vector<std::string>& args, const std::string& folder, const std::string& logFile);
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  bool Started() const { return Pid_ > 0; }
  pid_t Pid() const { return Pid_; }
  bool Running();
  // Its exit status once it has ended within limit; none while it still runs (or was killed).
  std::optional<int> WaitForExit(std::chrono::milliseconds limit);
  void Stop();

 private:
  pid_t Pid_ = -1;
  std::optional<int> Status_;
};

// Runs a tool to its end and returns its standard output; none when it could not start, failed or
// took longer than limit.
std::optional<std::string> RunTool(const std::vector<std::string>& args, std::chrono::milliseconds limit = 20s);

}  // namespace x11test
