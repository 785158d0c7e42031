/*
 * Finds COM ports in the registry through RegistryApi. Read picks the way by system version: the
 * enumeration tree, three levels of keys deep (enumerator, device, instance), or the flat serial
 * map of NT 4. In the tree, WalkInstance turns an instance key into a record and WalkEnumTree then
 * has the USB ids filled in from the key names. Lists are read by rising index until NoMoreItems.
 * Records are appended as they are found, so a false result may still leave some in the list.
 */
#include "link/registry_port_source.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vq {

namespace {

constexpr std::size_t kFirstDataSize = 128;
constexpr std::size_t kFirstMapSize = 32;
constexpr std::size_t kLargestRead = 1 << 20;  // a registry that keeps asking for more is broken
constexpr const char* kPortsClassGuid = "{4D36E978-E325-11CE-BFC1-08002BE10318}";

bool SameText(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }

// The four hex digits after tag ("VID_") in a USB device key's name, or nothing.
std::string UsbId(const std::string& device, const char* tag) {
  const std::size_t tagLength = std::strlen(tag);
  // The bound leaves room for the tag and four characters. In "VID_0403&PID_6001", 17 long, "PID_"
  // is tried up to position 9, where it matches and gives "6001".
  for (std::size_t at = 0; at + tagLength + 4 <= device.size(); ++at) {
    if (::strncasecmp(device.c_str() + at, tag, tagLength) != 0) continue;
    const std::string digits = device.substr(at + tagLength, 4);
    const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    // A tag without four hex digits behind it does not end the search; a later one may still
    // match.
    if (std::all_of(digits.begin(), digits.end(), isHex)) return digits;
  }
  return {};
}

// A USB device's key is named for its ids ("VID_0403&PID_6001", with "&MI_01" for one interface of
// several) and its instance for its serial number; a device without one gets an instance name made
// up by the system, which always has an '&' in it.
void FillUsbIdentity(const std::string& enumerator, const std::string& device, const std::string& instance,
                     ComPortInfo& port) {
  if (!SameText(enumerator, "USB")) return;
  const std::string vendor = UsbId(device, "VID_");
  const std::string product = UsbId(device, "PID_");
  // Vendor and product go in together or not at all, so a record never carries half an identity.
  if (vendor.empty() || product.empty()) return;
  port.UsbVendorId = vendor;
  port.UsbProductId = product;
  if (instance.find('&') == std::string::npos) port.SerialNumber = instance;
}

// Closes a key when the walk leaves its level, whichever way it leaves.
class OpenedKey {
 public:
  OpenedKey(RegistryApi& api, RegKey key) : Api_(api), Key_(key) {}
  ~OpenedKey() { Api_.CloseKey(Key_); }
  // A copy would close the same key a second time.
  OpenedKey(const OpenedKey&) = delete;
  OpenedKey& operator=(const OpenedKey&) = delete;
  RegKey Get() const { return Key_; }

 private:
  RegistryApi& Api_;
  RegKey Key_;
};

}  // namespace

bool RegistryPortSource::Read(std::vector<ComPortInfo>& out) {
  const auto version = Api_.GetVersion();
  if (version.PlatformId == 1) return WalkEnumTree("ENUM", out);
  // NT below 4 and unknown platforms count as a failure, not as an empty list. Major 4 reads the
  // map, 5 and later the tree under SYSTEM.
  if (version.PlatformId != 2 || version.Major < 4) return false;
  if (version.Major == 4) return ReadSerialCommMap(out);
  return WalkEnumTree("SYSTEM\\CURRENTCONTROLSET\\ENUM", out);
}

// Begins with 128 bytes and repeats with the size the registry names: a text needing 200 is
// refused once, then read with 200.
RegResult RegistryPortSource::ReadText(RegKey key, const std::string& name, std::string& text) {
  std::size_t capacity = kFirstDataSize;
  for (;;) {
    std::size_t needed = 0;
    const RegResult r = Api_.QueryValue(key, name, capacity, text, needed);
    if (r != RegResult::MoreData) return r;
    // MoreData that asks for no more than was offered would repeat for ever, so it is a failure.
    if (needed <= capacity || needed > kLargestRead) return RegResult::Failed;
    capacity = needed;
  }
}

RegResult RegistryPortSource::KeyName(RegKey key, std::uint32_t index, std::string& name) {
  std::size_t capacity = kFirstDataSize;
  for (;;) {
    const RegResult r = Api_.EnumKey(key, index, capacity, name);
    if (r != RegResult::MoreData) return r;
    // EnumKey does not tell the size it needs, so the room is guessed upward: 128, 258, 518 and so
    // on to the limit.
    capacity = capacity * 2 + 2;
    if (capacity > kLargestRead) return RegResult::Failed;
  }
}

bool RegistryPortSource::WalkEnumTree(const std::string& root, std::vector<ComPortInfo>& out) {
  RegKey rootKey = 0;
  if (Api_.OpenKey(kLocalMachine, root, rootKey) != RegResult::Ok) return false;
  OpenedKey rootGuard(Api_, rootKey);
  for (std::uint32_t e = 0;; ++e) {
    std::string enumerator;
    RegResult r = KeyName(rootKey, e, enumerator);
    // Running out of enumerators is the only successful end of the walk; at the two inner levels
    // NoMoreItems just moves on to the next key above.
    if (r == RegResult::NoMoreItems) return true;
    RegKey enumKey = 0;
    if (r != RegResult::Ok || Api_.OpenKey(rootKey, enumerator, enumKey) != RegResult::Ok) return false;
    OpenedKey enumGuard(Api_, enumKey);
    for (std::uint32_t d = 0;; ++d) {
      std::string device;
      r = KeyName(enumKey, d, device);
      if (r == RegResult::NoMoreItems) break;
      RegKey deviceKey = 0;
      if (r != RegResult::Ok || Api_.OpenKey(enumKey, device, deviceKey) != RegResult::Ok) return false;
      // The guards live in the loop bodies, so each key is closed before its next sibling is
      // opened, and an early return closes them from the inside out.
      OpenedKey deviceGuard(Api_, deviceKey);
      for (std::uint32_t i = 0;; ++i) {
        std::string instance;
        r = KeyName(deviceKey, i, instance);
        if (r == RegResult::NoMoreItems) break;
        bool failed = r != RegResult::Ok;
        // False from WalkInstance alone means a skipped key; only failed stops the whole walk.
        // After true, out.back() is the record just appended.
        if (!failed && WalkInstance(deviceKey, instance, enumerator, out, failed)) {
          FillUsbIdentity(enumerator, device, instance, out.back());
        }
        if (failed) return false;
      }
    }
  }
}

// One instance key: appends a record when it describes a COM port. False when it was skipped.
bool RegistryPortSource::WalkInstance(RegKey device, const std::string& instance,
                                      const std::string& enumerator, std::vector<ComPortInfo>& out,
                                      bool& failed) {
  RegKey key = 0;
  if (Api_.OpenKey(device, instance, key) != RegResult::Ok) {
    failed = true;
    return false;
  }
  OpenedKey guard(Api_, key);
  std::string text;
  std::size_t needed = 0;
  // The capacities fit exactly the text looked for and its zero: 5 + 1 for "PORTS", 38 + 1 for the
  // GUID. A longer text gives MoreData, which here simply means another class, so nothing is
  // retried.
  const bool portsClass =
      (Api_.QueryValue(key, "CLASS", 6, text, needed) == RegResult::Ok && SameText(text, "PORTS")) ||
      (Api_.QueryValue(key, "CLASSGUID", 39, text, needed) == RegResult::Ok && SameText(text, kPortsClassGuid));
  if (!portsClass) return false;

  std::string portName;
  RegResult r = ReadText(key, "PORTNAME", portName);
  // The port name may stand on the instance key or in its subkey. The subkey is tried only when
  // the value is absent, not when reading it failed.
  if (r == RegResult::NotFound) {
    RegKey parameters = 0;
    if (Api_.OpenKey(key, "DEVICE PARAMETERS", parameters) != RegResult::Ok) return false;
    OpenedKey parametersGuard(Api_, parameters);
    r = ReadText(parameters, "PORTNAME", portName);
  }
  if (r == RegResult::NotFound) return false;
  if (r != RegResult::Ok) {
    failed = true;
    return false;
  }
  if (portName.size() < 3 || ::strncasecmp(portName.c_str(), "COM", 3) != 0) return false;  // LPT1 and the like

  std::string friendly;
  r = ReadText(key, "FRIENDLYNAME", friendly);
  // A port without a friendly name is still listed, with an empty one.
  if (r == RegResult::NotFound) {
    friendly.clear();
  } else if (r != RegResult::Ok) {
    failed = true;
    return false;
  }
  out.push_back(ComPortInfo{.PortName = portName, .FriendlyName = friendly, .EnumeratorName = enumerator});
  return true;
}

// Each value's data is a port name and goes into all three fields of the record; the value's own
// name is read but not used.
bool RegistryPortSource::ReadSerialCommMap(std::vector<ComPortInfo>& out) {
  RegKey map = 0;
  const RegResult opened = Api_.OpenKey(kLocalMachine, "HARDWARE\\DEVICEMAP\\SERIALCOMM", map);
  // Without the map key the list is complete and adds nothing.
  if (opened == RegResult::NotFound) return true;
  if (opened != RegResult::Ok) return false;
  OpenedKey guard(Api_, map);
  std::size_t nameCapacity = kFirstMapSize;
  std::size_t dataCapacity = kFirstMapSize;
  for (std::uint32_t index = 0;;) {
    std::string name, data;
    std::size_t needed = 0;
    const RegResult r = Api_.EnumValue(map, index, nameCapacity, dataCapacity, name, data, needed);
    if (r == RegResult::NoMoreItems) return true;
    if (r == RegResult::MoreData) {
      // MoreData does not say which buffer was short, so the name's room grows each time (32, 66,
      // 134) and the data's only when needed exceeds it.
      nameCapacity = nameCapacity * 2 + 2;
      if (needed > dataCapacity) dataCapacity = needed;
      if (nameCapacity > kLargestRead || dataCapacity > kLargestRead) return false;
      continue;  // the same value again with more room
    }
    if (r != RegResult::Ok) return false;
    out.push_back(ComPortInfo{.PortName = data, .FriendlyName = data, .EnumeratorName = data});
    ++index;
  }
}

}  // namespace vq
