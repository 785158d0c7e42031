#include "link/serial_port_list.h"

#include <algorithm>
#include <filesystem>

namespace vq {

namespace {
// /dev/serial/by-id/... and /dev/ttyUSB0 are one port.
std::string SamePortKey(const std::string& path) {
  std::error_code ec;
  const auto real = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : real.string();
}
}  // namespace

std::vector<std::string> DistinctPortPaths(const std::vector<std::string>& paths) {
  std::vector<std::string> distinct;
  std::vector<std::string> keys;
  for (const auto& path : paths) {
    std::string key = SamePortKey(path);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    keys.push_back(std::move(key));
    distinct.push_back(path);
  }
  return distinct;
}

CSerialPortList::CSerialPortList(std::unique_ptr<PortSource> source) : Source_(std::move(source)) {}

bool CSerialPortList::Refresh() {
  Ports_.clear();
  for (const auto& path : Given_) Ports_.push_back(ComPortInfo{.PortName = path});
  std::vector<ComPortInfo> found;
  const bool read = Source_ && Source_->Read(found);
  for (auto& port : found) {
    const auto given = std::find_if(Ports_.begin(), Ports_.begin() + static_cast<long>(Given_.size()),
                                    [key = SamePortKey(port.PortName)](const ComPortInfo& g) {
                                      return SamePortKey(g.PortName) == key;
                                    });
    if (given == Ports_.begin() + static_cast<long>(Given_.size())) {
      Ports_.push_back(std::move(port));
    } else {
      port.PortName = given->PortName;
      *given = std::move(port);
    }
  }
  return read || !Given_.empty();
}

std::optional<std::string> CSerialPortList::GetPortName(int index) const {
  if (index < 0 || index >= GetCount()) return std::nullopt;
  return Ports_[static_cast<std::size_t>(index)].PortName;
}

}  // namespace vq
