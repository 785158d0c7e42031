#pragma once
// What both wizards do alike while they look for the unit on a serial link: step through the ports of
// a round, open each at the link's speed, and show "Connecting." .. "Connecting....." with why the last
// port would not open. Each wizard keeps its own states, ticks and limits around it. UI thread only.

#include <cstddef>
#include <functional>
#include <string>

namespace vq {

// The status line's animation while the search runs: one more dot each frame, after five back to one.
class ConnectingAnimation {
 public:
  // The next frame; a port that will not open says why after it, or a technician whose only port is
  // refused waits without a word.
  std::string Next(const std::string& openFailure = {});
  void Reset() { Frame_ = 0; }

 private:
  std::size_t Frame_ = 0;
};

// The cursor of a search round over Count ports.
class PortSearch {
 public:
  enum class Step {
    Past,      // the cursor stood past the last port: back at the first, nothing tried
    Opened,    // the port at the cursor opened; the cursor stays on it
    NotOpened, // it did not open and the cursor moved on; on a TCP link nothing is tried
    RoundDone, // the last port of the round did not open: the cursor is back at the first
  };

  void StartRound(int count) {
    Index_ = 0;
    Count_ = count;
  }
  // One tick: tries the port at the cursor with open(index), when serial; a port that does not open
  // costs no more than this tick.
  Step TryNext(bool serial, const std::function<bool(int index)>& open);
  // The port that opened was given up: the next one.
  void Skip() { ++Index_; }

  int Index() const { return Index_; }

 private:
  int Index_ = 0;
  int Count_ = 0;
};

}  // namespace vq
