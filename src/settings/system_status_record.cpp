#include "settings/system_status_record.h"

namespace vq {

RecordParser::Fit SystemStatusRecord::Take(int position, char c) {
  const auto letter = [c](char want) { return c == want ? Fit::Taken : Fit::Misfit; };
  const auto value = [c](int lo, int hi, int& field, int offset) {
    const int v = DigitIn(c, lo, hi);
    if (v < 0) return Fit::Misfit;
    field = v - offset;
    return Fit::Taken;
  };
  switch (position) {
    case 2: return letter('P');
    case 3: return value(0, 1, Status_.Power, 0);
    case 4: return letter('F');
    case 5: return value(0, 1, Status_.FrontPanel, 0);
    case 6: return letter('R');
    case 7: return value(1, 2, Status_.IrSource, 1);
    case 8: return c == '?' ? Fit::Closed : Fit::Misfit;
    default: return Fit::Misfit;
  }
}

void SystemStatusRecord::OnClosed() {
  if (Closed_) Closed_();
}

}  // namespace vq
