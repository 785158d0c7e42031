#include "settings/output_status_record.h"

namespace vq {

namespace {
constexpr int kNameStart = 9;  // positions 9 to 16
// Video mode digits 1 to 4 as items of the list "Auto", "Forced DVI", "Bypass".
constexpr int kVideoModeItems[] = {0, 0, 2, 1};
}  // namespace

RecordParser::Fit OutputStatusRecord::Take(int position, char c) {
  // The name takes any character, a "?" too: it is a name then, not the end of the record.
  if (position >= kNameStart && position < kNameStart + kNameLength) {
    if (position == kNameStart) Name_.clear();
    Name_ += c;
    if (position == kNameStart + kNameLength - 1) Connector().Display = Name_;
    return Fit::Taken;
  }
  switch (position) {
    case 2:
      if (c != '0' && c != 'C') return Fit::Misfit;
      Cat_ = c == 'C';
      return Fit::Taken;
    case 3: return Letter(c, '0');
    case 4: return Value(c, 1, 8, Slot_, 1);
    case 5: return Letter(c, 'I');
    case 6: return Letter(c, '0');
    case 7: return Value(c, 1, 8, Port().RoutedInput, 1);
    case 8: return Letter(c, 'S');
    case 17: return Letter(c, 'M');
    case 18: {
      int mode = 0;
      if (Value(c, 1, 4, mode) == Fit::Misfit) return Fit::Misfit;
      Port().VideoMode = kVideoModeItems[mode - 1];
      return Fit::Taken;
    }
    case 19: return Letter(c, 'P');
    case 20: return Value(c, 0, 1, Port().PDigit);
    case 21: return Letter(c, 'H');
    case 22: return Value(c, 0, 1, Connector().Hpd);
    case 23: return Letter(c, 'L');
    case 24: return Value(c, 0, 1, Connector().Link);
    case 25: return Letter(c, 'C');
    case 26: return Value(c, 0, 2, Connector().Hdcp);
    case 27: return Letter(c, 'D');
    case 28: return Value(c, 0, 1, Connector().Ddc);
    case 29: return Letter(c, 'V');
    case 30: return Value(c, 0, 1, Port().VDigit);
    case 31: return Closing(c);
    default: return Fit::Misfit;
  }
}

void OutputStatusRecord::OnClosed() {
  // Only a whole record puts its port on show: one broken off halfway must not move what the page's
  // buttons act on.
  Table_.Current = Slot_;
  if (Closed_) Closed_(Slot_);
}

}  // namespace vq
