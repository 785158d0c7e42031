#include "settings/output_status_record.h"

namespace vq {

namespace {
constexpr int kNameStart = 9;  // positions 9 to 16
// Video mode digits 1 to 4 as items of the list "Auto", "Forced DVI", "Bypass".
constexpr int kVideoModeItems[] = {0, 0, 2, 1};
}  // namespace

RecordParser::Fit OutputStatusRecord::Take(int position, char c) {
  const auto letter = [c](char want) { return c == want ? Fit::Taken : Fit::Misfit; };
  const auto value = [&](int hi, int& field) {
    const int v = DigitIn(c, 0, hi);
    if (v < 0) return Fit::Misfit;
    field = v;
    return Fit::Taken;
  };
  // The name takes any character, a "?" too: it is a name then, not the end of the record.
  if (position >= kNameStart && position < kNameStart + kNameLength) {
    if (position == kNameStart) Name_.clear();
    Name_ += c;
    if (position == kNameStart + kNameLength - 1) Connector().Display = Name_;
    return Fit::Taken;
  }
  int ignored = 0;
  switch (position) {
    case 2:
      if (c != '0' && c != 'C') return Fit::Misfit;
      Cat_ = c == 'C';
      return Fit::Taken;
    case 3: return letter('0');
    case 4: {
      const int n = DigitIn(c, 1, 8);
      if (n < 0) return Fit::Misfit;
      Slot_ = n - 1;
      Table_.Current = Slot_;
      return Fit::Taken;
    }
    case 5: return letter('I');
    case 6: return letter('0');
    case 7: {
      const int n = DigitIn(c, 1, 8);
      if (n < 0) return Fit::Misfit;
      Port().RoutedInput = n - 1;
      return Fit::Taken;
    }
    case 8: return letter('S');
    case 17: return letter('M');
    case 18: {
      const int mode = DigitIn(c, 1, 4);
      if (mode < 0) return Fit::Misfit;
      Port().VideoMode = kVideoModeItems[mode - 1];
      return Fit::Taken;
    }
    case 19: return letter('P');
    case 20: return value(1, ignored);
    case 21: return letter('H');
    case 22: return value(1, Connector().Hpd);
    case 23: return letter('L');
    case 24: return value(1, Connector().Link);
    case 25: return letter('C');
    case 26: return value(2, Connector().Hdcp);
    case 27: return letter('D');
    case 28: return value(1, Connector().Ddc);
    case 29: return letter('V');
    case 30: return value(1, ignored);
    case 31: return c == '?' ? Fit::Closed : Fit::Misfit;
    default: return Fit::Misfit;
  }
}

void OutputStatusRecord::OnClosed() {
  if (Closed_) Closed_(Slot_);
}

}  // namespace vq
