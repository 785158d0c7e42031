/*
 * Turns one command line into a change of the matrix and an answer text, and sends both echo and
 * answer through the host. TakeLine passes a line to HandleLine, which applies the refused and
 * unheeded prefixes around MatrixText, where the command is parsed and carried out. Most answers
 * go out at once; two kinds of command answer step by step through Progress, which schedules each
 * step with the host. Busy_ is set for that time, so new lines are queued, and FinishTimedAnswer
 * works the queue off in order. No other command is handled while a timed answer is changing the
 * matrix.
 */
#include "matrix_console.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace vqsim {

namespace {

// Cuts the result at 63 characters, so formats must stay short. A format with one number ignores
// b.
std::string Format(const char* format, int a, int b = 0) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// Two decimal digits at pos, or -1.
int TwoDigits(std::string_view text, std::size_t pos) {
  // -1 means "not a number" and leads to "Unknown Command", while "00" gives 0, which IsPort turns
  // down as "Out of range".
  if (pos + 2 > text.size()) return -1;
  const char a = text[pos], b = text[pos + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
  return (a - '0') * 10 + (b - '0');
}

bool IsPort(int n) { return n >= 1 && n <= MatrixConsole::kPorts; }

const char* OnOff(bool on) { return on ? "ON" : "OFF"; }

std::string EdidLine(int input, char source, int number) {
  return Format("<status_text>Input %02d EDID ", input) + source +
         Format("%02d Succesfully</status_text>", number);
}

}  // namespace

// Only a reference to the host is kept, so the host must outlive the console.
MatrixConsole::MatrixConsole(Host& host, std::vector<std::string> unheeded, std::vector<std::string> refused)
    : Host_(host), Unheeded_(std::move(unheeded)), Refused_(std::move(refused)), Matrix_(FactoryMatrix(1)) {}

void MatrixConsole::TakeLine(int link, const std::string& line, Time now) {
  if (Busy_) {
    if (Queued_.size() < kMaxQueuedLines) Queued_.push_back({link, line});
  } else {
    HandleLine(link, line, now);
  }
}

void MatrixConsole::CloseLink(int link) {
  // Only waiting lines go. A timed answer already running for this link carries on to its last
  // step and keeps Busy_ set until then.
  std::erase_if(Queued_, [link](const Pending& p) { return p.Link == link; });
}

void MatrixConsole::Stop() {
  // The step already scheduled is not withdrawn here; the console relies on the host's At to drop
  // it after a restart.
  Busy_ = false;
  // An unheeded command changes nothing, even when its answer is cut short.
  if (UnheededTimed_) Matrix_ = *std::exchange(UnheededTimed_, std::nullopt);
  Queued_.clear();
}

// Routes input n to output n. The other settings come from the member defaults, but InputEdid has
// none and must be filled here.
MatrixConsole::Matrix MatrixConsole::FactoryMatrix(int edid) {
  Matrix matrix;
  for (int i = 0; i < kPorts; ++i) matrix.Outputs[i].Input = i + 1;
  matrix.InputEdid.fill(edid);
  return matrix;
}

// "PN" gives "PN\r\nPower ON\r\n</user>". With an empty text the middle line is left out, so an
// empty command line gives "\r\n</user>".
void MatrixConsole::Answer(int link, const std::string& line, const std::string& text) {
  std::string bytes = line + "\r\n";
  if (!text.empty()) bytes += text + "\r\n";
  bytes += "</user>";
  Host_.Send(link, std::move(bytes));
}

bool MatrixConsole::Matches(const std::vector<std::string>& prefixes, std::string_view text) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return text.starts_with(p); });
}

// Must be entered with Busy_ false, as both callers ensure; Busy_ set after MatrixText then means
// that this very line started a timed answer. Refused is tested first and wins when a line matches
// both lists.
void MatrixConsole::HandleLine(int link, const std::string& line, Time now) {
  if (Matches(Refused_, line)) return Answer(link, line, "Out of range");
  // An unheeded command is really carried out, so its answer reads as usual, and this copy then
  // undoes it.
  const Matrix before = Matrix_;
  const std::string text = MatrixText(link, line, now);
  if (Matches(Unheeded_, line)) {
    // A timed answer changes the matrix as it goes: it is put back when the answer ends.
    if (Busy_) UnheededTimed_ = before;
    Matrix_ = before;
  }
  // A timed answer has already sent its echo and brings its own "</user>" with the last step.
  if (!Busy_) Answer(link, line, text);
}

// With factory settings input 2 reads "?I02E01L1H1V1O0?". The fixed "0" before the port number
// holds only while kPorts has one digit.
std::string MatrixConsole::InputRecord(int input) const {
  // Inputs 1 to 4 carry a source with HDMI video; input 2 also HDCP.
  const bool source = input <= 4;
  const std::string code = Format("%02d", Matrix_.InputEdid[input - 1]);
  return "?I0" + std::to_string(input) + "E" + code + "L" + (source ? "1" : "0") + "H" +
         (input == 2 ? "1" : "0") + "V" + (source ? "1" : "0") + "O0?";
}

// Output 2 with factory settings and cat set reads "?C02I02SNONE    M1P0H0L0C0D0V1?". The name is
// padded to eight characters, so the fields after it keep their places.
std::string MatrixConsole::OutputRecord(int output, bool cat) const {
  // The digits the pages do not show carry DBG (P) and CATPWR (V), so a status read shows them too.
  const Output& o = Matrix_.Outputs[output - 1];
  const bool display = !cat && output <= 4;
  const bool link = display && Matrix_.Power && o.Input <= 4;
  const bool hdcp = link && o.Input == 2;
  return std::string("?") + (cat ? "C" : "0") + "0" + std::to_string(output) + "I0" +
         std::to_string(o.Input) + "S" + (display ? "LG-TV   " : "NONE    ") + "M" +
         std::to_string(o.VideoMode) + "P" + (o.Dbg ? "1" : "0") + "H" + (display ? "1" : "0") + "L" +
         (link ? "1" : "0") + "C" + (hdcp ? "1" : "0") + "D0V" + (o.CatPower ? "1" : "0") + "?";
}

std::string MatrixConsole::SystemRecord() const {
  return std::string("?P") + (Matrix_.Power ? "1" : "0") + "F" + (Matrix_.FrontPanel ? "1" : "0") + "R" +
         std::to_string(Matrix_.IrSource) + "?";
}

// The answer text of one matrix command; a command with a timed answer starts it and leaves Busy_ set.
std::string MatrixConsole::MatrixText(int link, const std::string& line, Time now) {
  static const std::string kOutOfRange = "Out of range";
  static const std::string kUnknown = "Unknown Command";
  const std::string_view l = line;
  // "A" in place of a port number: all ports. Kept apart from 0, which "00" reads as and no unit has.
  constexpr int kAll = 100;
  // TwoDigits returns at most 99, so kAll cannot clash with a typed number.
  const auto portAt = [&](std::size_t pos) -> int {  // kAll for "A", -1 for garbage
    if (pos < l.size() && l[pos] == 'A') return kAll;
    return TwoDigits(l, pos);
  };

  if (l.empty()) return "";
  if (l == "STMC") return SystemRecord();
  if (l.size() == 6 && (l.starts_with("STMI") || l.starts_with("STMO"))) {
    const int n = TwoDigits(l, 4);
    if (n < 0) return kUnknown;
    if (!IsPort(n)) return kOutOfRange;
    if (l[3] == 'I') return "<status_text>" + InputRecord(n) + "</status_text>";
    return OutputRecord(n, false) + "\r\n" + OutputRecord(n, true);
  }
  // "SPO 02SI05" has the output at 4 and the input at 8. A line with the space but another length
  // falls to the general SPO branch, where the space is no port, and ends as unknown.
  if (l.size() == 10 && l.starts_with("SPO ") && l.substr(6, 2) == "SI") {
    const int out = TwoDigits(l, 4), in = TwoDigits(l, 8);
    if (out < 0 || in < 0) return kUnknown;
    if (!IsPort(out) || !IsPort(in)) return kOutOfRange;
    Matrix_.Outputs[out - 1].Input = in;
    return Format("Output %02d Select Input %02d", out, in);
  }
  // Must come before the general SPO branch, which would take "SI03" of "SPOASI03" for a setting
  // and find none.
  if (l.size() == 8 && l.starts_with("SPOASI")) {
    const int in = TwoDigits(l, 6);
    if (in < 0) return kUnknown;
    if (!IsPort(in)) return kOutOfRange;
    for (Output& o : Matrix_.Outputs) o.Input = in;
    return Format("All Outputs Select Input %02d", in);
  }
  if (l.starts_with("SPO") && l.size() > 4) {
    const int out = portAt(3);
    // "A" takes one character and a number two: the setting begins at 4 in "SPOADBGON" and at 5 in
    // "SPO02DBGON".
    const std::size_t rest = out == kAll ? 4 : 5;
    if (out >= 0 && rest <= l.size()) {
      const std::string_view setting = l.substr(rest);
      struct Setting {
        std::string_view Text, Shown;
        void (*Apply)(Output&);
      };
      static constexpr Setting kSettings[] = {
          {"DBGON", "DBG ON", [](Output& o) { o.Dbg = true; }},
          {"DBGOFF", "DBG OFF", [](Output& o) { o.Dbg = false; }},
          {"CATPWRON", "CATPWR ON", [](Output& o) { o.CatPower = true; }},
          {"CATPWROFF", "CATPWR OFF", [](Output& o) { o.CatPower = false; }},
          {"HFMA", "Video Mode Auto", [](Output& o) { o.VideoMode = 1; }},
          {"HFMD", "Video Mode Forced DVI", [](Output& o) { o.VideoMode = 4; }},
          {"HFMH", "Video Mode Bypass", [](Output& o) { o.VideoMode = 3; }},
      };
      for (const Setting& s : kSettings) {
        // The whole rest must match, and the port is checked only after that: "SPO09DBGON" is out
        // of range, "SPO09XX" unknown.
        if (setting != s.Text) continue;
        if (out == kAll) {
          for (Output& o : Matrix_.Outputs) s.Apply(o);
          return "All Outputs " + std::string(s.Shown);
        }
        if (!IsPort(out)) return kOutOfRange;
        s.Apply(Matrix_.Outputs[out - 1]);
        return Format("Output %02d ", out) + std::string(s.Shown);
      }
    }
    return kUnknown;
  }
  if (l.starts_with("SPCEDID")) {
    const int in = portAt(7);
    // "SPCEDID02D05" has its source letter at 9, "SPCEDIDAD05" at 8. The letter and two digits
    // must end the line, hence at + 3.
    const std::size_t at = in == kAll ? 8 : 9;
    if (in < 0 || l.size() != at + 3) return kUnknown;
    const char source = l[at];
    const int number = TwoDigits(l, at + 1);
    if ((source != 'D' && source != 'H' && source != 'C') || number < 0) return kUnknown;
    const int limit = source == 'D' ? 15 : kPorts;
    if (number < 1 || number > limit || (in != kAll && !IsPort(in))) return kOutOfRange;
    // The three sources get separate ranges: D05 is 5, H03 is 35 and C08 is 56, so every code fits
    // the record's two digits.
    const int code = source == 'D' ? number : (source == 'H' ? 32 : 48) + number;
    if (in == kAll) {
      // The echo goes out now and the inputs follow one per step, the eighth 2.4 seconds later at
      // the earliest, with "</user>" attached.
      Host_.Send(link, line + "\r\n");
      Progress(link, 1, kPorts, now, [this, code, source, number](int input) {
        Matrix_.InputEdid[input - 1] = code;
        return EdidLine(input, source, number) + "\r\n" + (input == kPorts ? "</user>" : "");
      });
      return "";
    }
    Matrix_.InputEdid[in - 1] = code;
    return EdidLine(in, source, number);
  }
  if (l == "PN" || l == "PF") {
    Matrix_.Power = l == "PN";
    return std::string("Power ") + OnOff(Matrix_.Power);
  }
  if (l == "SPCFBE" || l == "SPCFBD") {
    Matrix_.FrontPanel = l == "SPCFBE";
    return std::string("Front Panel Buttons ") + (Matrix_.FrontPanel ? "Enabled" : "Disabled");
  }
  if (l.size() == 8 && l.starts_with("SPCBIRS") && l[7] >= '0' && l[7] <= '9') {
    const int source = l[7] - '0';
    if (source != 1 && source != 2) return kOutOfRange;
    Matrix_.IrSource = source;
    return std::string("IR Source ") + (source == 1 ? "Wired" : "Sensor");
  }
  if (l == "SPCDF") {
    Matrix_ = FactoryMatrix(1);
    return "Factory Default Done";
  }
  // Plain "SPCDF" leaves every input on code 1; the numbered form sets nn + 1, so 01 to 14 give
  // codes 2 to 15.
  if (l.size() == 7 && l.starts_with("SPCDF")) {
    const int edid = TwoDigits(l, 5);
    if (edid < 0) return kUnknown;
    if (edid < 1 || edid > 14) return kOutOfRange;
    Host_.Send(link, line + "\r\n");
    Matrix_ = FactoryMatrix(1);
    // One step more than there are inputs: the ninth changes nothing and only closes the answer.
    Progress(link, 1, kPorts + 1, now, [this, edid](int step) {
      if (step > kPorts) return std::string("Factory Default Done\r\n</user>");
      Matrix_.InputEdid[step - 1] = edid + 1;
      return Format("Input %02d Succesfully\r\n", step);
    });
    return "";
  }
  return kUnknown;
}

void MatrixConsole::Progress(int link, int step, int count, Time now, std::function<std::string(int)> line) {
  Busy_ = true;
  // Each step counts from the one before as it really happened, so a late step never bunches the next.
  Host_.At(now + kProgressStep, [this, link, step, count, line = std::move(line)](Time at) {
    // line(step) also makes the step's change to the matrix, so a step that never runs leaves its
    // input as it was.
    Host_.Send(link, line(step));
    if (step < count) {
      Progress(link, step + 1, count, at, line);
    } else {
      FinishTimedAnswer(at);
    }
  });
}

// The matrix is put back before the queue runs, so waiting lines see the settings from before an
// unheeded command. The loop ends early when a waiting line starts a timed answer itself; the end
// of that answer calls this again for the rest.
void MatrixConsole::FinishTimedAnswer(Time now) {
  Busy_ = false;
  if (UnheededTimed_) Matrix_ = *std::exchange(UnheededTimed_, std::nullopt);
  while (!Busy_ && !Queued_.empty()) {
    // Copied, because pop_front destroys the element before HandleLine uses it.
    const Pending next = Queued_.front();
    Queued_.pop_front();
    HandleLine(next.Link, next.Line, now);
  }
}

}  // namespace vqsim
