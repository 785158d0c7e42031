// The simulated unit's matrix console: the plain-text command lines of the application (routing, EDID,
// the system commands), the matrix they set and the status texts they answer with. Free of I/O like the
// unit around it, which hands it whole lines and carries out what it sends and schedules.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vqsim {

using Time = std::chrono::microseconds;  // since any fixed start; the caller's clock

class MatrixConsole {
 public:
  static constexpr int kPorts = 8;
  static constexpr Time kProgressStep = std::chrono::milliseconds(300);
  // Lines that wait behind a timed answer (SPCEDIDA.., SPCDFnn); what arrives beyond this is lost, as
  // in a full input buffer, and the lines already waiting keep their order.
  static constexpr std::size_t kMaxQueuedLines = 64;

  // What the console needs of the unit it runs in.
  class Host {
   public:
    // Bytes to the link, if the unit answers at all just then.
    virtual void Send(int link, std::string bytes) = 0;
    // Runs the event at the given time, unless the unit has restarted by then.
    virtual void At(Time when, std::function<void(Time)> event) = 0;

   protected:
    ~Host() = default;
  };

  // Lines beginning with one of the unheeded prefixes are answered as usual and change nothing; those
  // beginning with one of the refused prefixes are answered "Out of range".
  MatrixConsole(Host& host, std::vector<std::string> unheeded, std::vector<std::string> refused);
  MatrixConsole(const MatrixConsole&) = delete;
  MatrixConsole& operator=(const MatrixConsole&) = delete;

  // A whole command line from the link, without its carriage return: answered now, or queued behind a
  // timed answer that is still running.
  void TakeLine(int link, const std::string& line, Time now);
  // Forgets the lines the link still had waiting.
  void CloseLink(int link);
  // The unit restarts: a timed answer stops where it is (an unheeded one's changes put back) and the
  // waiting lines are lost.
  void Stop();
  std::size_t QueuedLines() const { return Queued_.size(); }

 private:
  struct Output {
    int Input = 1;
    bool Dbg = false;
    bool CatPower = true;
    int VideoMode = 1;  // record digit: 1 Auto, 3 Bypass, 4 Forced DVI
  };

  struct Matrix {
    std::array<Output, kPorts> Outputs;
    std::array<int, kPorts> InputEdid;  // the record's EDID code of each input
    bool Power = true;
    bool FrontPanel = true;
    int IrSource = 1;
  };

  struct Pending {
    int Link;
    std::string Line;
  };

  static bool Matches(const std::vector<std::string>& prefixes, std::string_view text);
  void HandleLine(int link, const std::string& line, Time now);
  // A matrix answer of any length: the echo, then the text, then "</user>".
  void Answer(int link, const std::string& line, const std::string& text);
  std::string MatrixText(int link, const std::string& line, Time now);
  std::string InputRecord(int input) const;
  std::string OutputRecord(int output, bool cat) const;
  std::string SystemRecord() const;
  // Sends line(step) for step .. count, one every kProgressStep, then lets waiting lines run.
  void Progress(int link, int step, int count, Time now, std::function<std::string(int)> line);
  void FinishTimedAnswer(Time now);
  static Matrix FactoryMatrix(int edid);

  Host& Host_;
  std::vector<std::string> Unheeded_;
  std::vector<std::string> Refused_;
  Matrix Matrix_;
  bool Busy_ = false;  // a timed answer is running; lines wait their turn
  // What the matrix goes back to when an unheeded command's timed answer ends.
  std::optional<Matrix> UnheededTimed_;
  std::deque<Pending> Queued_;
};

}  // namespace vqsim
