/*
 * Reads files through Win32 file handles: Open sorts out what is at the path and notes the size,
 * and Read then continues from the handle's own position. The handle is kept as an integer with -1
 * for none, which is also the value of INVALID_HANDLE_VALUE.
 */
#include "firmware/file_reader.h"

#include <string>

#include "ui/wide_text.h"

#include <windows.h>

namespace vq {

namespace {

HANDLE AsHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

}  // namespace

FileReader::~FileReader() { Close(); }

FileOpenResult FileReader::Open(const std::string& path, std::string& reason) {
  Close();
  // Folders open too (backup semantics), so that they are named as such rather than as denied.
  const HANDLE file = ::CreateFileW(ui::Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS,
                                    nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME) {
      return FileOpenResult::NotFound;
    }
    reason = ui::SystemErrorText(error);
    return FileOpenResult::CannotOpen;
  }
  // Kept before the checks below, so Close releases the handle whatever they return.
  Handle_ = reinterpret_cast<std::intptr_t>(file);
  if (::GetFileType(file) != FILE_TYPE_DISK) return FileOpenResult::NotPlain;
  BY_HANDLE_FILE_INFORMATION about{};
  if (!::GetFileInformationByHandle(file, &about)) {
    reason = ui::SystemErrorText(::GetLastError());
    return FileOpenResult::Unreadable;
  }
  if ((about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileOpenResult::Folder;
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file, &size)) {
    reason = ui::SystemErrorText(::GetLastError());
    return FileOpenResult::Unreadable;
  }
  Size_ = size.QuadPart > 0 ? static_cast<std::uint64_t>(size.QuadPart) : 0;
  return FileOpenResult::Ok;
}

std::optional<std::size_t> FileReader::Read(std::uint8_t* data, std::size_t size, std::string& reason) {
  std::size_t got = 0;
  while (got < size) {
    const std::size_t left = size - got;
    // ReadFile counts in 32 bits, so larger requests go in steps of 1 GiB; 4 GiB cast straight to
    // DWORD would be 0 and look like the end of the file.
    const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!::ReadFile(AsHandle(Handle_), data + got, chunk, &n, nullptr)) {
      const DWORD error = ::GetLastError();
      // Both mean that no more bytes will come, so what was read so far is the result.
      if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) break;
      reason = ui::SystemErrorText(error);
      return std::nullopt;
    }
    if (n == 0) break;
    got += n;
  }
  return got;
}

void FileReader::Close() {
  // Compared with -1 rather than tested for its sign, since a handle is an opaque value.
  if (Handle_ != -1) ::CloseHandle(AsHandle(Handle_));
  Handle_ = -1;
  Size_ = 0;
}

}  // namespace vq
