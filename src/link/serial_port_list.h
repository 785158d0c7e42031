#pragma once
// The computer's serial ports in the order the firmware wizard tries them: the ports given with
// --port first, then those the port source finds. A port may be given by path or as "usb:SERIAL"
// (port_identity.h), which is looked up again at every Refresh, so it follows the device when the
// kernel names it anew. UI thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/port_identity.h"
#include "link/port_source.h"

namespace vq {

// The paths in their order, each device once in its first spelling: a /dev/serial/by-id link and the
// node it names are one port. Paths that do not exist are compared as written.
std::vector<std::string> DistinctPortPaths(const std::vector<std::string>& paths);

class CSerialPortList {
 public:
  explicit CSerialPortList(std::unique_ptr<PortSource> source = MakeSystemPortSource());
  virtual ~CSerialPortList() = default;

  // Ports named by the user, each once; they keep their place in front and take what the source
  // knows of them. A "usb:SERIAL" that names exactly one listed port stands for that port; one that
  // names none, or several, stays as written (opening it says why).
  void SetGivenPorts(const std::vector<std::string>& paths) { Given_ = DistinctPortPaths(paths); }

  // Only the given ports, and a port that comes back under another name with the USB identity a given
  // port had (a unit restarting into its boot loader): the user named the ports this may touch. An
  // identity without a serial number counts only while one port alone has it.
  void SetOnlyGiven(bool only) { OnlyGiven_ = only; }

  // Rebuilds the list; true when the source was read to its end (or ports were given).
  bool Refresh();
  int GetCount() const { return static_cast<int>(Ports_.size()); }
  std::optional<std::string> GetPortName(int index) const;
  const std::vector<ComPortInfo>& Ports() const { return Ports_; }
  // How many records at the front stand for the given ports (one each).
  int GivenCount() const { return GivenCount_; }

  // Moves the ports with this identity to the front, keeping the order within both parts; returns
  // how many moved. Until the next Refresh.
  int PutFirst(const UsbIdentity& identity);

 private:
  std::unique_ptr<PortSource> Source_;
  std::vector<std::string> Given_;
  std::vector<ComPortInfo> Ports_;
  int GivenCount_ = 0;
  bool OnlyGiven_ = false;
  std::vector<UsbIdentity> GivenIdentities_;  // seen on a given port, in any refresh
};

}  // namespace vq
