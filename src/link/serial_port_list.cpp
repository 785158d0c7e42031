/*
 * Builds the ordered list of ports from the user's given names and the records of a port source.
 * Refresh places one record per given name in front, then appends the source's remaining records,
 * which OnlyGiven_ narrows to USB identities once seen on a given port. Names are compared by
 * resolved path, so links and device nodes match. PutFirst reorders only the current list, and the
 * next Refresh undoes it.
 */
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
  std::vector<ComPortInfo> found;
  const bool read = Source_ && Source_->Read(found);
  std::vector<std::string> foundKeys;
  // Runs parallel to found: the same index means the same port in foundKeys and taken.
  for (const auto& port : found) foundKeys.push_back(SamePortKey(port.PortName));
  std::vector<bool> taken(found.size(), false);

  // One record per given name, with what the source knows of its port; a port named twice (by path and
  // by serial number) is the user's choice and keeps both.
  for (const auto& given : Given_) {
    const auto serial = SerialNumberNamed(given);
    // An empty path from the look-up leaves the key empty, and the name is then listed as written.
    std::string key = serial ? FindSerialNumber(found, *serial).Path : given;
    if (!key.empty()) key = SamePortKey(key);
    const auto at = key.empty() ? foundKeys.end() : std::find(foundKeys.begin(), foundKeys.end(), key);
    if (at == foundKeys.end()) {
      Ports_.push_back(ComPortInfo{.PortName = given});
      continue;
    }
    Ports_.push_back(found[static_cast<std::size_t>(at - foundKeys.begin())]);
    // The source's other records of the same device go with it.
    for (std::size_t i = 0; i < found.size(); ++i) taken[i] = taken[i] || foundKeys[i] == key;
    // A port given by serial number keeps the path the source reported, since that is what can be
    // opened.
    if (!serial) Ports_.back().PortName = given;  // the spelling the user chose
  }
  GivenCount_ = static_cast<int>(Ports_.size());
  // Identities pile up over refreshes and are not cleared here, so a given port that vanishes is
  // still known when it returns under another name.
  if (OnlyGiven_) {
    for (const ComPortInfo& port : Ports_) {
      const auto identity = UsbIdentityOf(port);
      if (!identity) continue;
      const auto same = [&](const UsbIdentity& known) { return HasIdentity(port, known); };
      if (std::none_of(GivenIdentities_.begin(), GivenIdentities_.end(), same)) GivenIdentities_.push_back(*identity);
    }
  }
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (taken[i]) continue;
    if (OnlyGiven_) {
      const auto sameAs = [&](const UsbIdentity& known) {
        if (!HasIdentity(found[i], known)) return false;
        if (!known.SerialNumber.empty()) return true;
        // Without a serial number, two like devices cannot be told apart: if found holds two
        // matches the count is 2 and neither is added on this identity.
        return std::count_if(found.begin(), found.end(), [&](const ComPortInfo& p) { return HasIdentity(p, known); }) == 1;
      };
      if (std::none_of(GivenIdentities_.begin(), GivenIdentities_.end(), sameAs)) continue;
    }
    Ports_.push_back(found[i]);
  }
  // With given names the list is usable even when the source could not be read.
  return read || !Given_.empty();
}

int CSerialPortList::PutFirst(const UsbIdentity& identity) {
  // The split point is also the number of matches; with none it is 0 and the order stays as it
  // was.
  const auto split = std::stable_partition(Ports_.begin(), Ports_.end(),
                                           [&](const ComPortInfo& port) { return HasIdentity(port, identity); });
  return static_cast<int>(split - Ports_.begin());
}

std::optional<std::string> CSerialPortList::GetPortName(int index) const {
  if (index < 0 || index >= GetCount()) return std::nullopt;
  return Ports_[static_cast<std::size_t>(index)].PortName;
}

}  // namespace vq
