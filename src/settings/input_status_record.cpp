#include "settings/input_status_record.h"

namespace vq {

std::optional<EdidChoice> DecodeEdidCode(int code) {
  if (code >= 49) return EdidChoice{EdidSource::CatOutput, code - 49};
  if (code >= 33) return EdidChoice{EdidSource::HdmiOutput, code - 33};
  if (code <= 15) return EdidChoice{EdidSource::BuiltIn, code - 1};
  return std::nullopt;
}

RecordParser::Fit InputStatusRecord::Take(int position, char c) {
  const auto letter = [c](char want) { return c == want ? Fit::Taken : Fit::Misfit; };
  const auto value = [&](int hi, int& field) {
    const int v = DigitIn(c, 0, hi);
    if (v < 0) return Fit::Misfit;
    field = v;
    return Fit::Taken;
  };
  switch (position) {
    case 2: return letter('I');
    case 3: return letter('0');
    case 4: {
      const int n = DigitIn(c, 1, 8);
      if (n < 0) return Fit::Misfit;
      Slot_ = n - 1;
      Table_.Current = Slot_;
      return Fit::Taken;
    }
    case 5: return letter('E');
    case 6: {
      const int tens = DigitIn(c, 0, 5);
      if (tens < 0) return Fit::Misfit;
      EdidTens_ = tens;
      return Fit::Taken;
    }
    case 7: {
      const int units = DigitIn(c, 0, 9);
      if (units < 0) return Fit::Misfit;
      if (const auto choice = DecodeEdidCode(10 * EdidTens_ + units)) {
        Port().Source = choice->Source;
        Port().Entry = choice->Entry;
      }
      return Fit::Taken;
    }
    case 8: return letter('L');
    case 9: return value(1, Port().Link);
    case 10: return letter('H');
    case 11: return value(2, Port().Hdcp);
    case 12: return letter('V');
    case 13: return value(1, Port().Video);
    case 14: return letter('O');
    case 15: return value(1, Port().Other);
    case 16: return c == '?' ? Fit::Closed : Fit::Misfit;
    default: return Fit::Misfit;
  }
}

void InputStatusRecord::OnClosed() {
  if (Closed_) Closed_(Slot_);
}

}  // namespace vq
