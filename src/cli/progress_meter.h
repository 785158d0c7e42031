#pragma once
// How far a firmware transfer has come, as a bar with its rate and the time left: what `vqctl flash`
// draws on a terminal and each lane of a parallel run shows on its line.

#include <chrono>
#include <optional>
#include <string>

namespace vq {

// Rate and time left of a transfer of whole 256-byte blocks, from samples of the blocks sent.
class ProgressMeter {
 public:
  using Duration = std::chrono::milliseconds;

  // The transfer of total blocks starts at now.
  void Start(int total, Duration now);
  void Update(int blocks, Duration now);

  int Total() const { return Total_; }
  int Blocks() const { return Blocks_; }
  int Percent() const;                       // as the progress page counts it: blocks * 100 / total
  double KibPerSecond() const;               // since the start; 0 before any time has passed
  std::optional<Duration> TimeLeft() const;  // none while nothing has been measured
  // "[##########----------]  50%   12.5 KiB/s  0:07 left", width the bar's cells.
  std::string BarLine(int width = 30) const;

 private:
  int Total_ = 0;
  int Blocks_ = 0;
  Duration Started_{0};
  Duration Last_{0};
};

}  // namespace vq
