#include <algorithm>
#include <chrono>
#include <cwctype>
#include <string>
#include <vector>

#include "link/serial_port_device.h"
#include "ui/wide_text.h"

#include <windows.h>

namespace vq {

namespace {

// "COM7" and "\\.\COM7" both name the port; the device namespace is what reaches COM10 and above.
std::wstring DevicePath(const std::string& name) {
  const std::wstring wide = ui::Widen(name);
  if (wide.rfind(L"\\\\.\\", 0) == 0) return wide;
  return L"\\\\.\\" + wide;
}

DeviceResult FromError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
      return DeviceResult::NotFound;
    // A COM port held by another program refuses a second open with "access denied".
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return DeviceResult::Busy;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_HANDLE:
      return DeviceResult::Unsupported;
    default:
      return DeviceResult::Failed;
  }
}

// The name of the claim on a port: its device name, upper case, behind a fixed prefix.
std::wstring ClaimName(const std::wstring& devicePath) {
  std::wstring name = L"vq-serial-port-" + devicePath.substr(4);
  for (auto& c : name) c = c == L'\\' ? L'_' : static_cast<wchar_t>(std::towupper(c));
  return name;
}

void CloseIfOpen(HANDLE& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  handle = nullptr;
}

class Win32SerialPortDevice final : public SerialPortDevice {
 public:
  ~Win32SerialPortDevice() override { Close(); }

  DeviceResult Open(const std::string& path) override {
    Close();
    const std::wstring devicePath = DevicePath(path);
    // The system's serial driver lets one program have a port at a time, but not every driver does (a
    // port that Wine makes of a pseudo-terminal lets everybody in). A named object held while the port
    // is open keeps this program's own instances from sharing one.
    Claim_ = ::CreateMutexW(nullptr, FALSE, ClaimName(devicePath).c_str());
    if (Claim_ == nullptr) return DeviceResult::Failed;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
      CloseIfOpen(Claim_);
      return DeviceResult::Busy;
    }
    const HANDLE port = ::CreateFileW(devicePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      CloseIfOpen(Claim_);
      return FromError(error);
    }
    Port_ = port;
    ReadEvent_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    WriteEvent_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!ReadEvent_ || !WriteEvent_) {
      Close();
      return DeviceResult::Failed;
    }
    return DeviceResult::Ok;
  }

  DeviceResult Configure(int baudRate) override {
    if (baudRate <= 0) return DeviceResult::Unsupported;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(Port_, &dcb)) return FromError(::GetLastError());
    dcb.BaudRate = static_cast<DWORD>(baudRate);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    // An error on the line would otherwise stop all reads and writes until somebody clears it.
    dcb.fAbortOnError = FALSE;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    // CTS, DSR, RTS and DTR handling stay as the driver had them.
    if (!::SetCommState(Port_, &dcb)) {
      const DWORD error = ::GetLastError();
      return error == ERROR_INVALID_PARAMETER ? DeviceResult::Unsupported : FromError(error);
    }
    // No time-outs: a read ends when it has the bytes it asked for. The reader's wait asks for one;
    // Read asks for no more than the port holds.
    COMMTIMEOUTS timeouts{};
    if (!::SetCommTimeouts(Port_, &timeouts)) return FromError(::GetLastError());
    ::PurgeComm(Port_, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
    return DeviceResult::Ok;
  }

  bool PrepareWait() override {
    if (!WakeEvent_) WakeEvent_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return WakeEvent_ != nullptr;
  }

  // The reader waits in a read of one byte, which ends when a byte comes: every driver has that, while
  // an event wait (WaitCommEvent) needs modem-status support that a port made of a pseudo-terminal
  // (Wine's, the tests') does not have. The byte it took waits in Taken_ for Read.
  WaitResult Wait(WaitFor what) override {
    if (what == WaitFor::WakeOnly) {
      return ::WaitForSingleObject(WakeEvent_, INFINITE) == WAIT_OBJECT_0 ? WaitResult::Woken
                                                                          : WaitResult::Hangup;
    }
    for (;;) {
      if (TakenAt_ < Taken_.size()) return WaitResult::Readable;
      if (::WaitForSingleObject(WakeEvent_, 0) == WAIT_OBJECT_0) return WaitResult::Woken;
      if (!ReadPending_) {
        Taken_.resize(kReadPiece);
        TakenAt_ = 0;
        ReadOverlapped_ = OVERLAPPED{};
        ReadOverlapped_.hEvent = ReadEvent_;
        ::ResetEvent(ReadEvent_);
        DWORD got = 0;
        if (::ReadFile(Port_, Taken_.data(), kReadPiece, &got, &ReadOverlapped_)) {
          Taken_.resize(got);
          continue;
        }
        if (::GetLastError() != ERROR_IO_PENDING) return WaitResult::Hangup;
        ReadPending_ = true;
      }
      const HANDLE handles[2] = {WakeEvent_, ReadEvent_};
      const DWORD r = ::WaitForMultipleObjects(2, handles, FALSE, INFINITE);
      if (r == WAIT_OBJECT_0) return WaitResult::Woken;  // the read stays pending for the next wait
      if (r != WAIT_OBJECT_0 + 1) return WaitResult::Hangup;
      ReadPending_ = false;
      DWORD got = 0;
      if (!::GetOverlappedResult(Port_, &ReadOverlapped_, &got, FALSE)) return WaitResult::Hangup;
      Taken_.resize(got);
    }
  }

  void Wake() override {
    if (WakeEvent_) ::SetEvent(WakeEvent_);
  }

  long Read(std::uint8_t* buffer, std::size_t size) override {
    if (ReadPending_) return 0;
    const std::size_t taken = std::min(size, Taken_.size() - TakenAt_);
    std::copy_n(Taken_.data() + TakenAt_, taken, buffer);
    TakenAt_ += taken;
    // Then what else is there now: a read of no more than that ends at once.
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(Port_, &errors, &status)) return taken > 0 ? static_cast<long>(taken) : -1;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - taken, status.cbInQue));
    if (want == 0) return static_cast<long>(taken);
    OVERLAPPED overlapped{};
    overlapped.hEvent = ReadEvent_;  // free: no wait's read is pending
    ::ResetEvent(ReadEvent_);
    DWORD got = 0;
    if (!::ReadFile(Port_, buffer + taken, want, &got, &overlapped)) {
      if (::GetLastError() != ERROR_IO_PENDING || !::GetOverlappedResult(Port_, &overlapped, &got, TRUE)) {
        return taken > 0 ? static_cast<long>(taken) : -1;
      }
    }
    return static_cast<long>(taken + got);
  }

  std::size_t Write(const std::uint8_t* bytes, std::size_t length,
                    std::chrono::milliseconds deadline) override {
    using Clock = std::chrono::steady_clock;
    if (Port_ == nullptr) return 0;
    const auto end = Clock::now() + deadline;
    std::size_t done = 0;
    while (done < length) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(length - done, 1u << 30));
      OVERLAPPED overlapped{};
      overlapped.hEvent = WriteEvent_;
      ::ResetEvent(WriteEvent_);
      DWORD put = 0;
      if (!::WriteFile(Port_, bytes + done, chunk, &put, &overlapped)) {
        if (::GetLastError() != ERROR_IO_PENDING) break;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        const DWORD waitMs = left > 0 ? static_cast<DWORD>(left) : 0;
        if (::WaitForSingleObject(WriteEvent_, waitMs) != WAIT_OBJECT_0) {
          // Out of time: take back what has not gone yet and count what has.
          ::CancelIoEx(Port_, &overlapped);
        }
        if (!::GetOverlappedResult(Port_, &overlapped, &put, TRUE)) {
          done += put;
          break;
        }
      }
      done += put;
      if (put < chunk) break;
    }
    return done;
  }

  void Close() override {
    if (Port_ != nullptr) {
      if (ReadPending_) {
        // The pending read must be over before its OVERLAPPED and buffer go.
        ::CancelIoEx(Port_, &ReadOverlapped_);
        DWORD unused = 0;
        ::GetOverlappedResult(Port_, &ReadOverlapped_, &unused, TRUE);
        ReadPending_ = false;
      }
      ::PurgeComm(Port_, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
      CloseIfOpen(Port_);
    }
    Taken_.clear();
    TakenAt_ = 0;
    CloseIfOpen(ReadEvent_);
    CloseIfOpen(WriteEvent_);
    CloseIfOpen(WakeEvent_);
    CloseIfOpen(Claim_);
  }

 private:
  static constexpr DWORD kReadPiece = 1;

  HANDLE Port_ = nullptr;
  HANDLE Claim_ = nullptr;
  HANDLE ReadEvent_ = nullptr;
  HANDLE WriteEvent_ = nullptr;
  HANDLE WakeEvent_ = nullptr;
  // The reader thread's read, which may stay pending from one Wait to the next, and what it took.
  OVERLAPPED ReadOverlapped_{};
  bool ReadPending_ = false;
  std::vector<std::uint8_t> Taken_;
  std::size_t TakenAt_ = 0;
};

}  // namespace

std::unique_ptr<SerialPortDevice> MakeSystemSerialPortDevice() {
  return std::make_unique<Win32SerialPortDevice>();
}

}  // namespace vq
