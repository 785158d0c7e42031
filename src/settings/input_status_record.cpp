/*
 * Reads the input status record character by character, storing each value in the status table as
 * it arrives, and reports the slot once the record is whole.
 */
#include "settings/input_status_record.h"

namespace vq {

std::optional<EdidChoice> DecodeEdidCode(int code) {
  // The ranges are tested from the top down, so a code of 49 or more is settled before the test
  // for 33 could claim it.
  if (code >= 49) return EdidChoice{EdidSource::CatOutput, code - 49};
  if (code >= 33) return EdidChoice{EdidSource::HdmiOutput, code - 33};
  if (code <= 15) return EdidChoice{EdidSource::BuiltIn, code - 1};
  return std::nullopt;
}

// In "?I03E34L1...", position 4 turns 3 into slot 2, which must happen before Port() is used;
// positions 6 and 7 give 10 * 3 + 4 = 34, HDMI entry 1.
RecordParser::Fit InputStatusRecord::Take(int position, char c) {
  switch (position) {
    case 2: return Letter(c, 'I');
    case 3: return Letter(c, '0');
    case 4: return Value(c, 1, 8, Slot_, 1);
    case 5: return Letter(c, 'E');
    case 6: return Value(c, 0, 5, EdidTens_);
    case 7: {
      int units = 0;
      if (Value(c, 0, 9, units) == Fit::Misfit) return Fit::Misfit;
      if (const auto choice = DecodeEdidCode(10 * EdidTens_ + units)) {
        Port().Source = choice->Source;
        Port().Entry = choice->Entry;
      }
      return Fit::Taken;
    }
    case 8: return Letter(c, 'L');
    case 9: return Value(c, 0, 1, Port().Link);
    case 10: return Letter(c, 'H');
    case 11: return Value(c, 0, 2, Port().Hdcp);
    case 12: return Letter(c, 'V');
    case 13: return Value(c, 0, 1, Port().Video);
    case 14: return Letter(c, 'O');
    case 15: return Value(c, 0, 1, Port().Other);
    case 16: return Closing(c);
    default: return Fit::Misfit;
  }
}

void InputStatusRecord::OnClosed() {
  // Only a whole record puts its port on show: one broken off halfway must not move what the page's
  // buttons act on.
  Table_.Current = Slot_;
  // Current is already set here, so the callback finds the table on its slot.
  if (Closed_) Closed_(Slot_);
}

}  // namespace vq
