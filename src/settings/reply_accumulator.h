// The text a settings page collects from the reply pieces of its command in progress. A reply comes
// in as many pieces as the link happened to cut it into, so the page decides completion by searching
// everything collected so far for fixed words.
//
// A unit that streams without end (a unit left printing at a page) must not grow the page without
// bound: the text keeps its newest kCapacity bytes, dropping the oldest a quarter of the capacity at a
// time, far more than any real answer. The words that end an answer or refuse a command (kRemembered)
// are remembered once seen, wherever they were cut in two, so a flood that pushes them out of the text
// kept does not change what the page decides. Other words are looked for in the text kept.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "settings/matrix_commands.h"

namespace vq {

class ReplyAccumulator {
 public:
  static constexpr std::size_t kCapacity = 64 * 1024;
  static constexpr std::array<std::string_view, 2> kRemembered{kReplyEnd, kRefused};

  explicit ReplyAccumulator(std::size_t capacity = kCapacity) : Capacity_(capacity < kLeast ? kLeast : capacity) {}

  void Append(std::string_view piece) {
    const std::size_t before = Text_.size();
    Text_.append(piece);
    Look(before);
    Trim();
  }
  void Clear() {
    Text_.clear();
    Seen_ = {};
  }
  void Assign(std::string_view text) {
    Clear();
    Append(text);
  }
  bool Contains(std::string_view word) const {
    for (std::size_t i = 0; i < kRemembered.size(); ++i) {
      if (word == kRemembered[i] && Seen_[i]) return true;
    }
    return Text_.find(word) != std::string::npos;
  }
  // The newest text, at most the capacity.
  const std::string& Text() const { return Text_; }
  std::size_t Capacity() const { return Capacity_; }

 private:
  // Room for every remembered word many times over, so a word cut in two is still whole in the text.
  static constexpr std::size_t kLeast = 256;

  // Looks for the words not seen yet in what came from before on, with as much before it as a word cut
  // there needs: the cost of a piece is the piece's size.
  void Look(std::size_t from) {
    for (std::size_t i = 0; i < kRemembered.size(); ++i) {
      if (Seen_[i]) continue;
      const std::size_t back = kRemembered[i].size() - 1;
      Seen_[i] = Text_.find(kRemembered[i], from > back ? from - back : 0) != std::string::npos;
    }
  }
  void Trim() {
    if (Text_.size() <= Capacity_) return;
    Text_.erase(0, Text_.size() - (Capacity_ - Capacity_ / 4));
  }

  std::size_t Capacity_;
  std::string Text_;
  std::array<bool, kRemembered.size()> Seen_{};
};

}  // namespace vq
