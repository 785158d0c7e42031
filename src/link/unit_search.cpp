/*
 * Steps a serial search one port per call and supplies the status text shown meanwhile; both
 * cursors wrap to their start.
 */
#include "link/unit_search.h"

#include "res/link_texts.h"

namespace vq {

std::string ConnectingAnimation::Next(const std::string& openFailure) {
  std::string text = res::kConnectingTexts[Frame_];
  if (!openFailure.empty()) text += " " + openFailure;
  Frame_ = (Frame_ + 1) % res::kConnectingTexts.size();
  return text;
}

PortSearch::Step PortSearch::TryNext(bool serial, const std::function<bool(int index)>& open) {
  // Reached when Skip gave up the round's last port, or when Count_ is 0.
  if (Index_ >= Count_) {
    Index_ = 0;
    return Step::Past;
  }
  if (serial) {
    if (open(Index_)) return Step::Opened;
    ++Index_;
  }
  if (Index_ == Count_) {
    Index_ = 0;
    return Step::RoundDone;
  }
  return Step::NotOpened;
}

}  // namespace vq
