/*
 * Puts the registry interface on the real Windows registry and hands out the port source built on
 * it. Keys cross the interface as integers and become HKEYs again at each call; names and texts
 * are narrow strings outside and wide ones in the system calls. Status codes are folded into
 * RegResult in one place. The value readers grow their own byte buffers first and only then hold
 * the converted text against the caller's capacity, so their MoreData counts narrow bytes with a
 * zero.
 */
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/port_source.h"
#include "link/registry_port_source.h"
#include "ui/wide_text.h"

#include <windows.h>

namespace vq {

namespace {

// Key and value names are at most this long, in UTF-16 units without the zero.
constexpr DWORD kLongestKeyName = 255;
constexpr DWORD kLongestValueName = 16383;

// kLocalMachine is the interface's own mark for the root, not a handle; any other key is an HKEY
// that OpenKey stored as a number.
HKEY AsHandle(RegKey key) { return key == kLocalMachine ? HKEY_LOCAL_MACHINE : reinterpret_cast<HKEY>(key); }

// The end of a list must stay apart from the failures, because the walk takes NoMoreItems as its
// regular way out of a loop. Codes not named here, such as a refused access, become Failed.
RegResult FromStatus(LSTATUS status) {
  switch (status) {
    case ERROR_SUCCESS:
      return RegResult::Ok;
    case ERROR_FILE_NOT_FOUND:
      return RegResult::NotFound;
    case ERROR_MORE_DATA:
      return RegResult::MoreData;
    case ERROR_NO_MORE_ITEMS:
      return RegResult::NoMoreItems;
    default:
      return RegResult::Failed;
  }
}

// The text of a REG_SZ or REG_EXPAND_SZ value's bytes, without its terminating zeros; nothing for
// any other type.
std::optional<std::string> TextOf(DWORD type, const std::vector<BYTE>& bytes, DWORD size) {
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
  // size counts bytes and a UTF-16 unit takes two: "COM7" stored with its zero is 10 bytes, so 5
  // units, and the loop below leaves 4. An odd last byte is dropped.
  std::wstring wide(size / sizeof(wchar_t), L'\0');
  if (!wide.empty()) std::memcpy(wide.data(), bytes.data(), wide.size() * sizeof(wchar_t));
  while (!wide.empty() && wide.back() == L'\0') wide.pop_back();
  return ui::Narrow(wide);
}

class Win32RegistryApi final : public RegistryApi {
 public:
  Version GetVersion() override {
    using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    // The system's own version, which GetVersionExW holds back from a program without a manifest.
    if (const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll")) {
      const auto call = reinterpret_cast<RtlGetVersionCall>(
          reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
      // The call returns an NTSTATUS, where 0 is success.
      if (call && call(&info) == 0) {
        return {static_cast<int>(info.dwPlatformId), static_cast<int>(info.dwMajorVersion)};
      }
    }
    // Platform 0 is neither of the two families, so RegistryPortSource::Read answers false.
    return {};
  }

  RegResult OpenKey(RegKey parent, const std::string& path, RegKey& out) override {
    HKEY key = nullptr;
    const RegResult r =
        FromStatus(::RegOpenKeyExW(AsHandle(parent), ui::Widen(path).c_str(), 0, KEY_READ, &key));
    if (r == RegResult::Ok) out = reinterpret_cast<RegKey>(key);
    // An open takes no capacity, so a caller could do nothing with MoreData.
    return r == RegResult::MoreData ? RegResult::Failed : r;
  }

  void CloseKey(RegKey key) override {
    // The root is predefined and was not opened here, so it is not closed either.
    if (key != kLocalMachine) ::RegCloseKey(AsHandle(key));
  }

  RegResult EnumKey(RegKey key, std::uint32_t index, std::size_t capacity, std::string& name) override {
    wchar_t buffer[kLongestKeyName + 1];
    DWORD length = kLongestKeyName + 1;
    const RegResult r = FromStatus(
        ::RegEnumKeyExW(AsHandle(key), index, buffer, &length, nullptr, nullptr, nullptr, nullptr));
    if (r != RegResult::Ok) return r;
    std::string text = ui::Narrow(std::wstring_view(buffer, length));
    // The capacity is in narrow bytes, so it can be tested only after the conversion: "USB" needs
    // 4. On MoreData name keeps its old content.
    if (text.size() + 1 > capacity) return RegResult::MoreData;
    name = std::move(text);
    return RegResult::Ok;
  }

  RegResult EnumValue(RegKey key, std::uint32_t index, std::size_t nameCapacity, std::size_t dataCapacity,
                      std::string& name, std::string& data, std::size_t& needed) override {
    std::vector<wchar_t> nameBuffer(kLongestValueName + 1);
    std::vector<BYTE> bytes(256);
    for (int attempt = 0; attempt < 4; ++attempt) {
      // The call overwrites both lengths, so each attempt sets them afresh from the buffers.
      DWORD nameLength = static_cast<DWORD>(nameBuffer.size());
      DWORD type = 0;
      DWORD size = static_cast<DWORD>(bytes.size());
      const LSTATUS status = ::RegEnumValueW(AsHandle(key), index, nameBuffer.data(), &nameLength, nullptr,
                                             &type, bytes.data(), &size);
      if (status == ERROR_MORE_DATA) {
        bytes.resize(size + sizeof(wchar_t));  // the value may have grown meanwhile: ask again
        continue;
      }
      const RegResult r = FromStatus(status);
      if (r != RegResult::Ok) return r;
      const auto text = TextOf(type, bytes, size);
      // Unlike in QueryValue, a value that is no text counts as a failure here, and it ends
      // ReadSerialCommMap with false.
      if (!text) return RegResult::Failed;
      std::string valueName = ui::Narrow(std::wstring_view(nameBuffer.data(), nameLength));
      // Set even when only the name was too long; the caller compares it with its data capacity to
      // see whether that must grow.
      needed = text->size() + 1;
      if (valueName.size() + 1 > nameCapacity || needed > dataCapacity) return RegResult::MoreData;
      name = std::move(valueName);
      data = *text;
      return RegResult::Ok;
    }
    return RegResult::Failed;
  }

  RegResult QueryValue(RegKey key, const std::string& name, std::size_t capacity, std::string& data,
                       std::size_t& needed) override {
    const std::wstring wideName = ui::Widen(name);
    std::vector<BYTE> bytes(256);
    for (int attempt = 0; attempt < 4; ++attempt) {
      DWORD type = 0;
      DWORD size = static_cast<DWORD>(bytes.size());
      const LSTATUS status =
          ::RegQueryValueExW(AsHandle(key), wideName.c_str(), nullptr, &type, bytes.data(), &size);
      if (status == ERROR_MORE_DATA) {
        // size now holds what the value needs: 300 bytes make a buffer of 302 for the next
        // attempt. After four attempts the read gives up with Failed.
        bytes.resize(size + sizeof(wchar_t));
        continue;
      }
      const RegResult r = FromStatus(status);
      if (r != RegResult::Ok) return r;
      const auto text = TextOf(type, bytes, size);
      if (!text) return RegResult::NotFound;  // not a text: as good as absent
      needed = text->size() + 1;
      if (needed > capacity) return RegResult::MoreData;
      data = *text;
      return RegResult::Ok;
    }
    return RegResult::Failed;
  }
};

// The walk over the system's registry; it owns the registry it reads.
class SystemRegistryPortSource final : public PortSource {
 public:
  bool Read(std::vector<ComPortInfo>& out) override { return Source_.Read(out); }

 private:
  // Declared before Source_, which keeps a reference to it: members are built in this order and
  // destroyed in reverse.
  Win32RegistryApi Api_;
  RegistryPortSource Source_{Api_};
};

}  // namespace

std::unique_ptr<PortSource> MakeSystemPortSource() { return std::make_unique<SystemRegistryPortSource>(); }

}  // namespace vq
