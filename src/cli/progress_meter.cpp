/*
 * Estimates a transfer's rate and remaining time from its start and its latest sample alone: Start
 * resets both, Update moves the latest, and the other methods compute from these fields on each
 * call.
 */
#include "cli/progress_meter.h"

#include <algorithm>
#include <cstdio>

namespace vq {

void ProgressMeter::Start(int total, Duration now) {
  // A total below 0 becomes 0, which keeps the bounds of std::clamp in Update in order.
  Total_ = std::max(total, 0);
  Blocks_ = 0;
  Started_ = Last_ = now;
}

void ProgressMeter::Update(int blocks, Duration now) {
  Blocks_ = std::clamp(blocks, 0, Total_);
  Last_ = now;
}

int ProgressMeter::Percent() const { return Total_ > 0 ? Blocks_ * 100 / Total_ : 0; }

double ProgressMeter::KibPerSecond() const {
  const auto elapsed = Last_ - Started_;
  if (elapsed.count() <= 0) return 0;
  // A block is 0.25 KiB: 100 blocks in 2000 ms are 25 KiB in 2 s, or 12.5 KiB/s.
  return Blocks_ * 256.0 / 1024.0 / (static_cast<double>(elapsed.count()) / 1000.0);
}

std::optional<ProgressMeter::Duration> ProgressMeter::TimeLeft() const {
  const auto elapsed = Last_ - Started_;
  if (Blocks_ <= 0 || elapsed.count() <= 0) return std::nullopt;
  // Assumes the average pace holds: 100 of 400 blocks in 2000 ms leave 2000 * 300 / 100 = 6000 ms.
  return Duration(static_cast<long long>(static_cast<double>(elapsed.count()) * (Total_ - Blocks_) / Blocks_ + 0.5));
}

std::string ProgressMeter::BarLine(int width) const {
  width = std::max(width, 1);
  const int filled = Total_ > 0 ? static_cast<int>(static_cast<long long>(Blocks_) * width / Total_) : 0;
  std::string line = "[" + std::string(filled, '#') + std::string(width - filled, '-') + "]";
  char tail[96];
  std::snprintf(tail, sizeof tail, " %3d%%  %6.1f KiB/s", Percent(), KibPerSecond());
  line += tail;
  if (const auto left = TimeLeft()) {
    // Rounded up, so 6001 ms shows as 0:07.
    const long long seconds = (left->count() + 999) / 1000;
    if (seconds >= 3600) {
      std::snprintf(tail, sizeof tail, "  %lld:%02lld:%02lld left", seconds / 3600, seconds / 60 % 60, seconds % 60);
    } else {
      std::snprintf(tail, sizeof tail, "  %lld:%02lld left", seconds / 60, seconds % 60);
    }
    line += tail;
  }
  return line;
}
}  // namespace vq
