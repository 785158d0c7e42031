#include "shell/local_file.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ui/wide_text.h"

#include <windows.h>

// windows.h renames ReplaceFile to its W call; ours is meant below.
#undef ReplaceFile

namespace vq {

namespace {

// The rename that takes flags (Windows 10 1607 on); the headers declare it for later versions only.
constexpr auto kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

HANDLE AsHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

FileResult FromError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return FileResult::NotFound;
    case ERROR_ACCESS_DENIED:
      return FileResult::Denied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return FileResult::Busy;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return FileResult::Exists;
    default:
      return FileResult::Failed;
  }
}

bool WriteAll(HANDLE file, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(file, bytes, chunk, &written, nullptr) || written == 0) return false;
    bytes += written;
    size -= written;
  }
  return true;
}

std::wstring SideName(const std::wstring& path) {
  static constexpr wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::wstring side = path + L".";
  for (int i = 0; i < 6; ++i) side += kLetters[random() % (sizeof kLetters / sizeof kLetters[0] - 1)];
  return side;
}

// Where the file system cannot replace a file that is open, the held file is moved aside first (it
// shares deletion, so that is allowed), the new one takes its name, and the old one goes once its
// holder closes it. Between the two moves nothing is at path; a failed second move puts the old back.
bool MoveAsideThenIn(const std::wstring& sidePath, const std::wstring& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring old = SideName(path);
    if (!::MoveFileExW(path.c_str(), old.c_str(), MOVEFILE_WRITE_THROUGH)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return false;
    }
    if (!::MoveFileExW(sidePath.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
      ::MoveFileExW(old.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH);
      return false;
    }
    ::DeleteFileW(old.c_str());
    return true;
  }
  return false;
}

// Moves side over path in one step, also while path is held open here: the POSIX-style rename
// replaces a file that is open (and shares deletion); where the system has no such rename (older
// systems, other file systems) the classic one is used.
bool RenameOver(HANDLE side, const std::wstring& sidePath, const std::wstring& path, bool pathHeld) {
  const std::size_t nameBytes = path.size() * sizeof(wchar_t);
  std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  std::copy(path.begin(), path.end(), info->FileName);
  const bool renamed = ::SetFileInformationByHandle(side, kRenameInfoEx, info, static_cast<DWORD>(buffer.size()));
  ::CloseHandle(side);
  if (renamed) return true;
  if (::MoveFileExW(sidePath.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  return pathHeld && ::GetLastError() == ERROR_ACCESS_DENIED && MoveAsideThenIn(sidePath, path);
}

}  // namespace

FileResult LocalFile::OpenHeld(const std::string& path) {
  Close();
  // Others may read it and may replace it (the held file is what a writer renames its new file over);
  // the hold against another holder is the lock below.
  const HANDLE file = ::CreateFileW(ui::Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS,
                                    nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const FileResult result = FromError(::GetLastError());
    return result == FileResult::Exists ? FileResult::Failed : result;
  }
  Fd_ = reinterpret_cast<std::intptr_t>(file);
  BY_HANDLE_FILE_INFORMATION about{};
  if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &about) ||
      (about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    Close();
    return FileResult::Irregular;
  }
  Permissions_ = about.dwFileAttributes;
  OVERLAPPED whole{};
  if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
    Close();
    return FileResult::Busy;
  }
  return FileResult::Ok;
}

FileResult LocalFile::CreateNew(const std::string& path, std::string& reason) {
  Close();
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write lands at the end, from any thread. Others
  // may read it as it grows, and remove it, as on Linux.
  const HANDLE file = ::CreateFileW(ui::Widen(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    Fd_ = reinterpret_cast<std::intptr_t>(file);
    return FileResult::Ok;
  }
  const DWORD error = ::GetLastError();
  reason = ui::SystemErrorText(error);
  const FileResult result = FromError(error);
  return result == FileResult::Busy ? FileResult::Failed : result;
}

std::size_t LocalFile::Read(void* data, std::size_t size) {
  auto* bytes = static_cast<std::uint8_t*>(data);
  std::size_t got = 0;
  while (got < size) {
    const std::size_t left = size - got;
    const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!::ReadFile(AsHandle(Fd_), bytes + got, chunk, &n, nullptr) || n == 0) break;
    got += n;
  }
  return got;
}

bool LocalFile::Write(const void* data, std::size_t size) const { return WriteAll(AsHandle(Fd_), data, size); }

void LocalFile::Close() {
  if (Fd_ < 0) return;
  ::CloseHandle(AsHandle(Fd_));  // lets go of the lock as well
  Fd_ = -1;
}

bool ReplaceFile(const std::string& path, const void* data, std::size_t size, const LocalFile& current) {
  // The new file gets the access of any new file in its folder; the held file's attributes do not
  // carry over (a read-only one could not be replaced here at all).
  const std::wstring widePath = ui::Widen(path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring side = SideName(widePath);
    // Made new, so a link planted at the name is never followed.
    const HANDLE file =
        ::CreateFileW(side.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return false;
    }
    if (!WriteAll(file, data, size) || !::FlushFileBuffers(file)) {
      ::CloseHandle(file);
      ::DeleteFileW(side.c_str());
      return false;
    }
    if (RenameOver(file, side, widePath, current.IsOpen())) return true;
    ::DeleteFileW(side.c_str());
    return false;
  }
  return false;
}

}  // namespace vq
