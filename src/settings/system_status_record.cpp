/*
 * Matches a system status record character by character and reports its end through a callback.
 */
#include "settings/system_status_record.h"

namespace vq {

RecordParser::Fit SystemStatusRecord::Take(int position, char c) {
  switch (position) {
    case 2: return Letter(c, 'P');
    case 3: return Value(c, 0, 1, Status_.Power);
    case 4: return Letter(c, 'F');
    case 5: return Value(c, 0, 1, Status_.FrontPanel);
    case 6: return Letter(c, 'R');
    // Digits 1 and 2 become list items 0 and 1: "R2" stores 1.
    case 7: return Value(c, 1, 2, Status_.IrSource, 1);
    case 8: return Closing(c);
    default: return Fit::Misfit;
  }
}

void SystemStatusRecord::OnClosed() {
  if (Closed_) Closed_();
}

}  // namespace vq
