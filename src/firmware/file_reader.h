#pragma once
// The operating system's side of reading an image file from disk. ReadImageFile makes no system calls
// of its own, so another system adds a file beside file_reader_unix.cpp.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vq {

enum class FileOpenResult {
  Ok,
  NotFound,    // nothing at the name, or a part of it is no folder
  CannotOpen,  // something is there that this user cannot open (reason: why)
  Unreadable,  // opened, but the system would not say what it is (reason: why)
  Folder,
  NotPlain,    // a FIFO, a device, a socket
};

class FileReader {
 public:
  FileReader() = default;
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Opens the plain file at path for reading. Never blocks: a FIFO or a device at the name would
  // otherwise hold the caller. reason: the system's own words for a failure.
  FileOpenResult Open(const std::string& path, std::string& reason);
  // The size the system gives for the open file; the kernel's pseudo file systems give 0.
  std::uint64_t Size() const { return Size_; }
  // Reads until size bytes, the end of the file or a failure: the count read, or none with the
  // system's words for the failure in reason.
  std::optional<std::size_t> Read(std::uint8_t* data, std::size_t size, std::string& reason);

 private:
  void Close();

  std::intptr_t Handle_ = -1;  // as the system names an open file
  std::uint64_t Size_ = 0;
};

}  // namespace vq
