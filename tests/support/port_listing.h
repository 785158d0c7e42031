#pragma once
// The system's port list as a test sets it: a port source double whose listing the test may change at
// any time, as the kernel's does when a device goes or comes back under another name.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "link/port_source.h"

namespace vq::test {

class PortListing {
 public:
  // A USB serial port and its device's identity.
  static ComPortInfo Usb(std::string path, std::string vendor, std::string product, std::string serial) {
    return {.PortName = std::move(path), .FriendlyName = "USB Serial Port", .EnumeratorName = "USB",
            .UsbVendorId = std::move(vendor), .UsbProductId = std::move(product),
            .SerialNumber = std::move(serial)};
  }
  // A port without a USB identity (an on-board UART, or a port named by path only).
  static ComPortInfo Plain(std::string path) { return {.PortName = std::move(path)}; }
  static std::vector<ComPortInfo> Plain(const std::vector<std::string>& paths) {
    std::vector<ComPortInfo> ports;
    for (const auto& path : paths) ports.push_back(Plain(path));
    return ports;
  }

  void Set(std::vector<ComPortInfo> ports) { State_->Ports = std::move(ports); }
  // How many times a source read the listing.
  int Reads() const { return State_->Reads; }

  // A source that lists whatever is set when it reads; it may outlive this object.
  std::unique_ptr<PortSource> MakeSource() const { return std::make_unique<Source>(State_); }

 private:
  struct State {
    std::vector<ComPortInfo> Ports;
    int Reads = 0;
  };
  class Source : public PortSource {
   public:
    explicit Source(std::shared_ptr<State> state) : State_(std::move(state)) {}
    bool Read(std::vector<ComPortInfo>& out) override {
      ++State_->Reads;
      out.insert(out.end(), State_->Ports.begin(), State_->Ports.end());
      return true;
    }

   private:
    std::shared_ptr<State> State_;
  };

  std::shared_ptr<State> State_ = std::make_shared<State>();
};

}  // namespace vq::test
