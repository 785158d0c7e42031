#pragma once
// A lane's process as `vqctl flash --parallel` needs it: started with its stdout and stderr on pipes,
// read without waiting, handed the stops, killed, reaped. The system's calls live in
// lane_process_unix.cpp; a Windows build puts lane_process_win32.cpp in its place.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vq {

class StopSignals;

enum class LanePipe { Out, Err };

// What one read of a lane's pipe gave: text, nothing for now, or its end (the pipe is then closed).
enum class PipeRead { Data, Empty, Closed };

// How a lane ended: its exit code, or the signal that ended it.
struct LaneExit {
  bool BySignal = false;
  int Code = 0;  // the exit code, or the signal's number
};

// A lane's pipe that has something to read (or has ended).
struct LaneReady {
  std::size_t Lane;
  LanePipe Pipe;
};

class LaneProcess;

// Waits at most wait for a pipe of a running lane to have something, or for a stop to come; tells the
// pipes that have.
std::vector<LaneReady> WaitForLanes(const std::vector<LaneProcess*>& lanes, const StopSignals& stops,
                                    std::chrono::milliseconds wait);

class LaneProcess {
 public:
  LaneProcess();
  // Closes the pipes; a process still running is left to run.
  ~LaneProcess();
  LaneProcess(const LaneProcess&) = delete;
  LaneProcess& operator=(const LaneProcess&) = delete;

  // Starts program with args after its own name, in dir, its stdout and stderr on pipes and nothing on
  // stdin; no shell. It gets a process group of its own: the terminal's Ctrl-C reaches it only as
  // handed on. False with why when it could not be started.
  bool Start(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
             std::string& why);
  // Started and not reaped yet.
  bool Running() const;
  long long Id() const;
  bool Open(LanePipe pipe) const;
  // Reads what the pipe holds now, once, into text.
  PipeRead Read(LanePipe pipe, std::string& text);
  void Close(LanePipe pipe);
  // Hands on a stop (kStopInterrupt, kStopTerminate), or ends the process at once.
  void Stop(int stop);
  void Kill();
  // Its end once it has ended, without waiting; none while it runs.
  std::optional<LaneExit> Reap();

 private:
  struct Handles;
  std::unique_ptr<Handles> Handles_;

  friend std::vector<LaneReady> WaitForLanes(const std::vector<LaneProcess*>& lanes, const StopSignals& stops,
                                             std::chrono::milliseconds wait);
};

// The name of the signal that ended a lane: "SIGSEGV".
std::string SignalName(int signal);

}  // namespace vq
