// The text a settings page collects from the reply pieces of its command in progress. A reply comes
// in as many pieces as the link happened to cut it into, so the page decides completion by searching
// everything collected so far for fixed words.
#pragma once

#include <string>
#include <string_view>

namespace vq {

class ReplyAccumulator {
 public:
  void Append(std::string_view piece) { Text_.append(piece); }
  void Clear() { Text_.clear(); }
  void Assign(std::string_view text) { Text_.assign(text); }
  bool Contains(std::string_view word) const { return Text_.find(word) != std::string::npos; }
  const std::string& Text() const { return Text_; }

 private:
  std::string Text_;
};

}  // namespace vq
