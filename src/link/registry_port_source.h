#pragma once
// Serial ports from the Windows registry, written against a small registry interface so the walk can
// be checked on an in-memory registry: the device enumeration tree (95 family, 2000 and later) or the
// serial device map (NT 4), chosen by the system's version.

#include <cstddef>
#include <cstdint>
#include <string>

#include "link/port_source.h"

namespace vq {

enum class RegResult { Ok, NotFound, MoreData, NoMoreItems, Failed };

using RegKey = std::uintptr_t;
inline constexpr RegKey kLocalMachine = 1;

class RegistryApi {
 public:
  struct Version {
    int PlatformId = 0;  // 1: 95 family, 2: NT
    int Major = 0;
  };
  virtual ~RegistryApi() = default;

  virtual Version GetVersion() = 0;
  virtual RegResult OpenKey(RegKey parent, const std::string& path, RegKey& out) = 0;
  virtual void CloseKey(RegKey key) = 0;
  // The name of subkey number index; MoreData when it needs more than capacity bytes with its zero.
  virtual RegResult EnumKey(RegKey key, std::uint32_t index, std::size_t capacity, std::string& name) = 0;
  // Value number index, its name and its text; MoreData when either needs more room (needed: the
  // data's size when the data was too big).
  virtual RegResult EnumValue(RegKey key, std::uint32_t index, std::size_t nameCapacity,
                              std::size_t dataCapacity, std::string& name, std::string& data,
                              std::size_t& needed) = 0;
  // A text value; MoreData with the size it needs when capacity is too small.
  virtual RegResult QueryValue(RegKey key, const std::string& name, std::size_t capacity, std::string& data,
                               std::size_t& needed) = 0;
};

class RegistryPortSource : public PortSource {
 public:
  explicit RegistryPortSource(RegistryApi& api) : Api_(api) {}
  bool Read(std::vector<ComPortInfo>& out) override;

  bool WalkEnumTree(const std::string& root, std::vector<ComPortInfo>& out);
  bool ReadSerialCommMap(std::vector<ComPortInfo>& out);

 private:
  RegResult ReadText(RegKey key, const std::string& name, std::string& text);
  RegResult KeyName(RegKey key, std::uint32_t index, std::string& name);
  bool WalkInstance(RegKey device, const std::string& instance, const std::string& enumerator,
                    std::vector<ComPortInfo>& out, bool& failed);

  RegistryApi& Api_;
};

}  // namespace vq
