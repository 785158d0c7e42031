#pragma once
// The operating system's side of the demo unit: where programs and temporary folders are, a folder of
// this user's own, and vqsim as a child process whose output is read line by line. DemoUnit makes no
// system calls of its own, so another system adds a file beside demo_process_unix.cpp.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vq::app {

// This program's own executable, or empty.
std::string SystemOwnExecutable();
// A plain file this user may run.
bool IsExecutableFile(const std::string& path);
// Where temporary folders go when the caller names none.
std::string SystemTempRoot();
// A new folder under root that only this user may enter, its name pattern plus a few letters of its
// own. Empty, with the system's words for the failure in reason, when it cannot be made.
std::string MakePrivateFolder(const std::string& root, const std::string& pattern, std::string& reason);

// Whether vqsim serves a serial link here (a pseudo-terminal reached by a link); where it cannot, the
// demo unit is reached over TCP/IP only.
bool DemoSerialLinkPossible();

enum class StartResult {
  Ok,
  NotRunnable,  // the program could not be run (reason: why, as the system says it)
  Failed,       // no child could be made (reason: the call that failed and why)
};

enum class LineResult {
  Line,      // a whole line, without its end
  Ended,     // the output closed or failed
  TimedOut,  // the deadline passed first
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() { Stop(std::chrono::milliseconds(0)); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Runs args[0] (a path, or a name looked up on PATH) with the rest as its arguments, its input from
  // nothing and its output to this process. Should this process die first, the child is asked to end.
  StartResult Start(const std::vector<std::string>& args, std::string& reason);
  // The child's next line of output, waiting for it until the deadline.
  LineResult ReadLine(std::string& line, std::chrono::steady_clock::time_point deadline);
  // Stops reading the child's output.
  void CloseOutput();
  // Asks the child to end, forces it once patience runs out, and waits for it. Safe to call again.
  void Stop(std::chrono::milliseconds patience);
  // The child's process id, or -1 when there is none.
  long long Id() const { return Id_; }

 private:
  long long Id_ = -1;
  std::intptr_t Output_ = -1;  // the read end of its output, as the system names it
  std::string Pending_;  // output read beyond the last line returned
};

}  // namespace vq::app
