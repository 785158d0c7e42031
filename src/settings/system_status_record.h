// The system status record, "?P1F1R2?": power, front-panel buttons and control IR source.
#pragma once

#include <functional>

#include "settings/record_parser.h"

namespace vq {

// The System page's choices, as items of its lists; each starts at 1 ("ON ", "Enabled", "Sensor").
struct SystemStatus {
  int Power = 1;
  int FrontPanel = 1;
  int IrSource = 1;  // 0 Wired, 1 Sensor: the record's digit less one
  bool operator==(const SystemStatus&) const = default;
};

// Reads every record of a piece: after a misfit it goes on with the next character.
class SystemStatusRecord final : public RecordParser {
 public:
  SystemStatusRecord(SystemStatus& status, std::function<void()> closed)
      : RecordParser(false), Status_(status), Closed_(std::move(closed)) {}

 private:
  Fit Take(int position, char c) override;
  void OnClosed() override;

  SystemStatus& Status_;
  std::function<void()> Closed_;
};

}  // namespace vq
