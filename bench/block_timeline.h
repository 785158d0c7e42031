// Where a block's time goes in vqctl flash: the link's moments of one run recorded in this process,
// then one block's timeline and the medians over every block.
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "link/link_timeline.h"

namespace bench {

class BlockTimeline final : public vq::LinkTimelineSink {
 public:
  BlockTimeline();
  void Record(vq::LinkMoment moment, std::chrono::steady_clock::time_point at, std::size_t bytes,
              std::uint8_t first) override;
  // Prints the middle block's timeline (one row per sub-block) and the medians over every block.
  // pauseMs: the rest the program takes before each block.
  void Print(const char* link, int pauseMs) const;

 private:
  struct Moment {
    vq::LinkMoment What;
    std::chrono::steady_clock::time_point At;
    std::size_t Bytes;
    std::uint8_t First;
  };
  mutable std::mutex Mutex_;
  std::vector<Moment> Moments_;
};

}  // namespace bench
