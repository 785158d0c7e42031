#include "cli/lane_folders.h"

#include <cstdio>
#include <random>

#include "ui/wide_text.h"

#include <windows.h>

namespace vq {

std::string MakeTemporaryFolder(const std::string& prefix, std::string& why) {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) {
    why = ui::SystemErrorText(length == 0 ? GetLastError() : ERROR_BUFFER_OVERFLOW);
    return {};
  }
  // The user's own temporary folder gives a new folder's default rights to this user alone (and the
  // system and administrators), as a folder of mode 0700 would be; nothing is set on it here.
  const std::string base = ui::Narrow(std::wstring_view(temp, length));
  std::random_device random;
  DWORD error = ERROR_ALREADY_EXISTS;
  for (int attempt = 0; attempt < 100 && error == ERROR_ALREADY_EXISTS; ++attempt) {
    char name[16];
    std::snprintf(name, sizeof name, "%08x", static_cast<unsigned>(random()));
    const std::string folder = base + prefix + name;
    // A folder of the name already there is someone else's: a new name is tried, never that folder.
    if (CreateDirectoryW(ui::Widen(folder).c_str(), nullptr)) return folder;
    error = GetLastError();
  }
  why = ui::SystemErrorText(error);
  return {};
}

}  // namespace vq
