#pragma once
// The operating system's side of the program's own files (the settings file, a wire trace): a file held
// for this process alone, a file made new for one writer, and a file replaced in one step. Their users
// make no system calls of their own, so another system adds a file beside local_file_unix.cpp.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vq {

enum class FileResult {
  Ok,
  NotFound,   // nothing at the name
  Exists,     // something is at the name already, and the call makes new files only
  Denied,     // this user may not
  Busy,       // another user holds the file right now
  Irregular,  // not a plain file (a FIFO, a device, a folder)
  Failed,
};

class LocalFile {
 public:
  LocalFile() = default;
  ~LocalFile() { Close(); }
  LocalFile(const LocalFile&) = delete;
  LocalFile& operator=(const LocalFile&) = delete;

  // Opens the plain file at path for reading and holds it until Close, so nobody else uses it
  // meanwhile (an advisory lock, the way "not shared" works here). Never blocks: a FIFO or a device at
  // the name would otherwise hold the caller for good.
  FileResult OpenHeld(const std::string& path);
  // Makes the file at path for writing, readable by its owner only, every write going to its end. An
  // existing file or link is refused (Exists) rather than overwritten or followed. reason: the
  // system's own words for a failure.
  FileResult CreateNew(const std::string& path, std::string& reason);

  bool IsOpen() const { return Fd_ >= 0; }
  // Up to size bytes; fewer at the end of the file or on a failure.
  std::size_t Read(void* data, std::size_t size);
  // All the bytes, or false once the file takes no more (a full disk). Any thread.
  bool Write(const void* data, std::size_t size) const;
  // Closes the file, letting go of its hold.
  void Close();

 private:
  friend bool ReplaceFile(const std::string& path, const void* data, std::size_t size, const LocalFile& current);
  std::intptr_t Fd_ = -1;  // as the system names an open file
  unsigned Permissions_ = 0;  // of a file opened with OpenHeld
};

// Puts the bytes in place of the file at path in one step: they go to a side file of a fresh name,
// created exclusively (a link planted at a fixed name would be followed), and that is renamed over path,
// so a crash or a full disk leaves the old file or the new one, never a part of one. The new file gets
// current's permissions when current is open, else those of any new file. False, with the old file left
// as it was, when a step fails.
bool ReplaceFile(const std::string& path, const void* data, std::size_t size, const LocalFile& current);

}  // namespace vq
