/*
 * Replaces a file by way of a side file made next to it, and tests a folder by making and deleting
 * such a file. Both go through CreateSideFile, which hands back an open handle and the name it
 * chose; the caller must close the one and delete or rename the other.
 */
#include "cli/config_file.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

#include "ui/wide_text.h"

#include <windows.h>

namespace vq {

namespace {

// A name beside path that nothing has yet, made exclusively, or none with the error.
HANDLE CreateSideFile(const std::string& path, std::wstring& name, DWORD& error) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
    name = ui::Widen(path + suffix);
    // CREATE_NEW fails when the name exists, so a file that is already there is never opened or
    // emptied.
    const HANDLE file =
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    error = GetLastError();
    // Only a name already taken is worth another try; after 100 of those the last such error is
    // reported.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return INVALID_HANDLE_VALUE;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& why) {
  std::wstring temp;
  DWORD error = 0;
  const HANDLE file = CreateSideFile(path, temp, error);
  if (file == INVALID_HANDLE_VALUE) {
    why = ui::SystemErrorText(error);
    return false;
  }
  const auto fail = [&](DWORD code) {
    why = ui::SystemErrorText(code);
    DeleteFileW(temp.c_str());
    return false;
  };
  std::size_t written = 0;
  while (written < text.size()) {
    // WriteFile counts in a DWORD, so the text goes in pieces of at most 1 GiB: 2.5 GiB takes at
    // least three calls.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - written, 1u << 30));
    DWORD n = 0;
    if (!WriteFile(file, text.data() + written, chunk, &n, nullptr) || n == 0) {
      const DWORD code = n == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_WRITE_FAULT : GetLastError();
      CloseHandle(file);
      return fail(code);
    }
    written += n;
  }
  if (!FlushFileBuffers(file)) {
    const DWORD code = GetLastError();
    CloseHandle(file);
    return fail(code);
  }
  // The handle was opened without sharing, so it has to be closed before the file can be renamed
  // or deleted.
  if (!CloseHandle(file)) return fail(GetLastError());
  if (!MoveFileExW(temp.c_str(), ui::Widen(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail(GetLastError());
  }
  return true;
}

bool CanWriteIn(const std::string& folder) {
  // Whether a file can be made there is told only by making one: the folder's rights, a read-only
  // medium and the sharing of a network folder all have their say.
  std::wstring probe;
  DWORD error = 0;
  const std::string base = folder.empty() ? std::string(".") : folder;
  const char last = base.back();
  const HANDLE file = CreateSideFile(base + (last == '\\' || last == '/' ? "" : "\\") + "vqctl-probe", probe, error);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  DeleteFileW(probe.c_str());
  return true;
}

}  // namespace vq
