// The three status record parsers and the reply accumulator on text cut into pieces.
//
// First byte: which check (low two bits) and the seed of the cuts (the rest).
//   0, 1, 2: a lone input, output or system record built from the following bytes and cut at the
//            positions the bytes after it give: it must read as when it came whole, with the values
//            it carries.
//   3:       the following bytes as free text (NULs left out): the output and system parsers must not
//            depend on where it was cut into pieces of at most 1024 characters; the input parser,
//            which stops at the first misfit of each piece, must keep its values in range; the
//            accumulator must hold the text and find the same words whatever the cuts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "settings/input_status_record.h"
#include "settings/output_status_record.h"
#include "settings/reply_accumulator.h"
#include "settings/system_status_record.h"

namespace {

using namespace vq;
using Pieces = std::vector<std::string_view>;

// Reads bytes one at a time, zero once they run out.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : Data_(data), Size_(size) {}
  std::uint8_t Next() { return At_ < Size_ ? Data_[At_++] : 0; }
  int Digit(int lo, int hi) { return lo + Next() % (hi - lo + 1); }
  std::size_t Left() const { return Size_ - At_; }

 private:
  const std::uint8_t* Data_;
  std::size_t Size_;
  std::size_t At_ = 0;
};

char D(int digit) { return static_cast<char>('0' + digit); }

// The record cut where the remaining bytes say (each a position), in order.
Pieces CutAt(std::string_view record, Bytes& in) {
  std::vector<std::size_t> cuts;
  while (in.Left() > 0 && cuts.size() < record.size()) cuts.push_back(in.Next() % (record.size() + 1));
  std::sort(cuts.begin(), cuts.end());
  Pieces pieces;
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    pieces.push_back(record.substr(from, cut - from));  // empty pieces too: a link may deliver nothing
    from = cut;
  }
  pieces.push_back(record.substr(from));
  return pieces;
}

template <typename Table, typename Parser>
struct Reading {
  Table Values{};
  std::vector<int> Closed;  // the slot of each whole record, in order
  Parser P{Values, [this](int slot) { Closed.push_back(slot); }};
  explicit Reading(const Pieces& pieces) {
    for (const std::string_view piece : pieces) P.Feed(piece);
  }
};
using InputReading = Reading<InputStatusTable, InputStatusRecord>;
using OutputReading = Reading<OutputStatusTable, OutputStatusRecord>;

struct SystemReading {
  SystemStatus Values{};
  int Closed = 0;
  SystemStatusRecord P{Values, [this] { ++Closed; }};
  explicit SystemReading(const Pieces& pieces) {
    for (const std::string_view piece : pieces) P.Feed(piece);
  }
};

void LoneInputRecord(Bytes& in) {
  const int slot = in.Digit(1, 8), tens = in.Digit(0, 5), units = in.Digit(0, 9), link = in.Digit(0, 1),
            hdcp = in.Digit(0, 2), video = in.Digit(0, 1), other = in.Digit(0, 1);
  std::string record = "?I0";
  record += {D(slot), 'E', D(tens), D(units), 'L', D(link), 'H', D(hdcp), 'V', D(video), 'O', D(other), '?'};

  const InputReading whole({record});
  const InputReading cut(CutAt(record, in));
  FUZZ_REQUIRE(cut.Values == whole.Values && cut.Closed == whole.Closed);

  // The values it carries. Codes 16 to 32 name no entry and leave the port's choice as it was.
  InputPortStatus port{.Link = link, .Hdcp = hdcp, .Video = video, .Other = other};
  const int code = 10 * tens + units;
  if (code >= 49) {
    port.Source = EdidSource::CatOutput;
    port.Entry = code - 49;
  } else if (code >= 33) {
    port.Source = EdidSource::HdmiOutput;
    port.Entry = code - 33;
  } else if (code <= 15) {
    port.Source = EdidSource::BuiltIn;
    port.Entry = code - 1;
  }
  InputStatusTable expected;
  expected.Ports[static_cast<std::size_t>(slot - 1)] = port;
  expected.Current = slot - 1;
  FUZZ_REQUIRE(whole.Values == expected);
  FUZZ_REQUIRE(whole.Closed == std::vector<int>{slot - 1});
}

void LoneOutputRecord(Bytes& in) {
  const bool cat = in.Next() & 1;
  const int slot = in.Digit(1, 8), input = in.Digit(1, 8);
  std::string name;
  for (int i = 0; i < OutputStatusRecord::kNameLength; ++i) {
    // Any character but NUL, which ends a piece: "?" too, which is a name's character here.
    name += static_cast<char>(1 + in.Next() % 255);
  }
  const int mode = in.Digit(1, 4), p = in.Digit(0, 1), hpd = in.Digit(0, 1), link = in.Digit(0, 1),
            hdcp = in.Digit(0, 2), ddc = in.Digit(0, 1), v = in.Digit(0, 1);
  std::string record = {'?', cat ? 'C' : '0', '0', D(slot), 'I', '0', D(input), 'S'};
  record += name;
  record += {'M', D(mode), 'P', D(p), 'H', D(hpd), 'L', D(link), 'C', D(hdcp), 'D', D(ddc), 'V', D(v), '?'};
  FUZZ_REQUIRE(record.size() == 31);

  const OutputReading whole({record});
  const OutputReading cut(CutAt(record, in));
  FUZZ_REQUIRE(cut.Values == whole.Values && cut.Closed == whole.Closed);

  OutputStatusTable expected;
  OutputPortStatus& port = expected.Ports[static_cast<std::size_t>(slot - 1)];
  port.RoutedInput = input - 1;
  // Mode digits 1 and 2 are Auto, 3 Bypass, 4 Forced DVI.
  port.VideoMode = mode == 3 ? 2 : mode == 4 ? 1 : 0;
  port.PDigit = p;
  port.VDigit = v;
  (cat ? port.Cat : port.Hdmi) = {.Display = name, .Hpd = hpd, .Link = link, .Hdcp = hdcp, .Ddc = ddc};
  expected.Current = slot - 1;
  FUZZ_REQUIRE(whole.Values == expected);
  FUZZ_REQUIRE(whole.Closed == std::vector<int>{slot - 1});
}

void LoneSystemRecord(Bytes& in) {
  const int power = in.Digit(0, 1), panel = in.Digit(0, 1), ir = in.Digit(1, 2);
  const std::string record = {'?', 'P', D(power), 'F', D(panel), 'R', D(ir), '?'};
  const SystemReading whole({record});
  const SystemReading cut(CutAt(record, in));
  FUZZ_REQUIRE(cut.Values == whole.Values && cut.Closed == whole.Closed);
  FUZZ_REQUIRE((whole.Values == SystemStatus{power, panel, ir - 1}) && whole.Closed == 1);
}

constexpr std::size_t kSingleCharactersUpTo = 512;

bool InRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

void CheckInputRanges(const InputReading& r) {
  FUZZ_REQUIRE(InRange(r.Values.Current, 0, 7));
  for (const int slot : r.Closed) FUZZ_REQUIRE(InRange(slot, 0, 7));
  for (const InputPortStatus& p : r.Values.Ports) {
    const int top = p.Source == EdidSource::BuiltIn ? 14 : p.Source == EdidSource::HdmiOutput ? 15 : 10;
    FUZZ_REQUIRE(InRange(p.Entry, p.Source == EdidSource::BuiltIn ? -1 : 0, top));
    FUZZ_REQUIRE(InRange(p.Link, 0, 1) && InRange(p.Hdcp, 0, 2) && InRange(p.Video, 0, 1) && InRange(p.Other, 0, 1));
  }
}

void CheckOutputRanges(const OutputReading& r) {
  FUZZ_REQUIRE(InRange(r.Values.Current, 0, 7));
  for (const OutputPortStatus& p : r.Values.Ports) {
    FUZZ_REQUIRE(InRange(p.RoutedInput, 0, 7) && InRange(p.VideoMode, 0, 2));
    for (const OutputConnectorStatus* c : {&p.Hdmi, &p.Cat}) {
      FUZZ_REQUIRE(c->Display == "NONE" || c->Display.size() == OutputStatusRecord::kNameLength);
      FUZZ_REQUIRE(InRange(c->Hpd, 0, 1) && InRange(c->Link, 0, 1) && InRange(c->Hdcp, 0, 2) &&
                   InRange(c->Ddc, 0, 1));
    }
  }
}

void FreeText(std::string_view raw, std::uint32_t seed) {
  std::string text;
  for (const char c : raw) {
    if (c != '\0') text += c;
  }
  std::vector<Pieces> splits = {
      fuzz::Chunks(text, RecordParser::kPieceLimit),
      fuzz::Pieces(text, seed, RecordParser::kPieceLimit),
      fuzz::AroundEach(text, '?'),
  };
  // One character at a time as well, on texts short enough that this does not dominate the run:
  // the cuts above already give many single characters.
  if (text.size() <= kSingleCharactersUpTo) splits.push_back(fuzz::Chunks(text, 1));

  const OutputReading output(splits[0]);
  const SystemReading system(splits[0]);
  CheckOutputRanges(output);
  FUZZ_REQUIRE(InRange(system.Values.Power, 0, 1) && InRange(system.Values.FrontPanel, 0, 1) &&
               InRange(system.Values.IrSource, 0, 1));
  const std::string_view words[] = {"</user>", "Succesfully", "Out of range", "Factory", "?"};
  for (const Pieces& pieces : splits) {
    const OutputReading otherOutput(pieces);
    FUZZ_REQUIRE(otherOutput.Values == output.Values && otherOutput.Closed == output.Closed);
    const SystemReading otherSystem(pieces);
    FUZZ_REQUIRE(otherSystem.Values == system.Values && otherSystem.Closed == system.Closed);
    CheckInputRanges(InputReading(pieces));

    ReplyAccumulator collected;
    for (const std::string_view piece : pieces) collected.Append(piece);
    FUZZ_REQUIRE(collected.Text() == text);
    for (const std::string_view word : words) {
      FUZZ_REQUIRE(collected.Contains(word) == (text.find(word) != std::string::npos));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Bytes in(data + 1, size - 1);
  switch (data[0] & 3) {
    case 0: LoneInputRecord(in); break;
    case 1: LoneOutputRecord(in); break;
    case 2: LoneSystemRecord(in); break;
    case 3: FreeText({reinterpret_cast<const char*>(data + 1), size - 1}, data[0] >> 2); break;
  }
  return 0;
}
