// Counts the answers' ends ("</user>") a page takes from the reply pieces, an end cut in two by the
// link included. A page's log keeps its newest text only, so counting them in it would stop once it is
// full; a program playing the user waits on this count instead.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "settings/matrix_commands.h"

namespace vq {

class AnswerCounter {
 public:
  void Take(std::string_view piece) {
    const std::string joined = Tail_ + std::string(piece);
    for (auto at = joined.find(kReplyEnd); at != std::string::npos; at = joined.find(kReplyEnd, at + kReplyEnd.size())) {
      ++Count_;
    }
    // As much of the end as an end cut in two needs, never a whole one (it is counted already).
    const std::size_t keep = std::min(joined.size(), kReplyEnd.size() - 1);
    Tail_.assign(joined, joined.size() - keep, keep);
  }
  int Count() const { return Count_; }

 private:
  int Count_ = 0;
  std::string Tail_;
};

}  // namespace vq
