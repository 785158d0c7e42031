#pragma once
// Serial ports from sysfs: every /sys/class/tty entry backed by a real device (USB serial and ACM,
// on-board UARTs that exist, PCI cards, Bluetooth rfcomm), not the virtual consoles or ptys. Sorted
// so the order is stable: by bus (USB first), then by name with numbers in numeric order.

#include <filesystem>

#include "link/port_source.h"

namespace vq {

class SysfsPortSource : public PortSource {
 public:
  // sysRoot: where sysfs is mounted; tests give a small tree of their own.
  explicit SysfsPortSource(std::filesystem::path sysRoot = "/sys") : SysRoot_(std::move(sysRoot)) {}
  bool Read(std::vector<ComPortInfo>& out) override;

 private:
  std::filesystem::path SysRoot_;
};

}  // namespace vq
