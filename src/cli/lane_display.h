#pragma once
// What `vqctl flash --parallel` shows while its lanes run: one line per lane redrawn in place on a
// terminal, a plain line when a lane has news elsewhere, or with --json each lane's events tagged with
// the lane.

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/flash_command.h"
#include "cli/lane_report.h"

namespace vq {

class LaneDisplay {
 public:
  // The progress lines on a terminal are redrawn at most this often.
  static constexpr std::chrono::milliseconds kRedrawEvery{100};

  LaneDisplay(ProgressStyle style, std::ostream& out, const std::vector<LaneReport>& lanes);

  void Started(std::size_t i, long long pid);
  void Event(std::size_t i, const nlohmann::json& event);
  void Ended(std::size_t i);
  // The progress lines on a terminal, when something changed and the last drawing is old enough.
  void Tick();

 private:
  using Clock = std::chrono::steady_clock;

  std::string Line(std::size_t i) const;
  void Changed(std::size_t i);
  void Draw();
  void Emit(std::size_t i, const nlohmann::json& event);

  ProgressStyle Style_;
  std::ostream& Out_;
  const std::vector<LaneReport>& Lanes_;
  std::vector<std::string> Printed_;
  std::vector<int> Decile_;
  std::size_t UnitWidth_ = 0;
  bool Drawn_ = false;
  bool Dirty_ = false;
  Clock::time_point DrawnAt_{};
};

}  // namespace vq
