#pragma once
// vqmanager --demo: the simulated unit, vqsim, as a child process on a pseudo-terminal (reached by a
// link in a private temporary folder) and on TCP 127.0.0.1 at a port the system picks. It ends with
// the program: Stop, the destructor, or, should the program die, the signal the kernel sends the
// child when its parent goes.

#include <string>
#include <vector>

#include "app/demo_process.h"

namespace vq::app {

// This program's own executable, or empty.
std::string OwnExecutable();

// Where vqsim is: beside ownExecutable, then where the build tree has it (../../sim/vqsim from
// src/app), else the bare name, looked up on PATH when it is run.
std::string FindVqsim(const std::string& ownExecutable);

class DemoUnit {
 public:
  DemoUnit() = default;
  ~DemoUnit();
  DemoUnit(const DemoUnit&) = delete;
  DemoUnit& operator=(const DemoUnit&) = delete;

  // Runs vqsim (a path, or a name looked up on PATH) and waits until it says where it serves. The
  // folder goes under tempRoot ($TMPDIR or /tmp when empty). False with a one-line reason, and
  // nothing left behind.
  bool Start(const std::string& vqsim, std::string& error, std::string tempRoot = {});
  // Ends vqsim (SIGTERM, then SIGKILL if it lingers), waits for it and removes the folder. Safe to
  // call again.
  void Stop();

  long long Pid() const { return Child_.Id(); }
  // The link to its pseudo-terminal; empty where vqsim serves no serial link (DemoSerialLinkPossible).
  const std::string& SerialLink() const { return SerialLink_; }
  const std::string& TcpEndpoint() const { return Tcp_; }        // "127.0.0.1:PORT"
  const std::string& Folder() const { return Folder_; }

 private:
  ChildProcess Child_;
  std::string Folder_;
  std::string SerialLink_;
  std::string Tcp_;
};

// What --demo changes in the wizards: the demo unit's serial link is tried first, and both TCP/IP
// dialogs start at its address and port. False, changing nothing, when its endpoint cannot be read.
bool OfferDemoUnit(const DemoUnit& demo, std::vector<std::string>& ports);

}  // namespace vq::app
