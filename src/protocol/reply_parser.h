// The byte-wise reader of "(" body ")" replies.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace vq::protocol {

class ReplyParser {
 public:
  // The body buffer holds this many characters; the rest of a longer body is dropped.
  static constexpr std::size_t kMaxBody = 39;

  // Takes one received byte; true when it closed a reply, whose body Body() then holds until the next
  // byte. Bytes outside a reply are ignored; "(" inside a body starts the body again.
  bool Feed(char byte);

  std::string_view Body() const { return {Body_.data(), Length_}; }
  bool InReply() const { return InReply_; }

  // Back to waiting for "(" with nothing collected.
  void Reset();

 private:
  bool InReply_ = false;
  std::size_t Length_ = 0;
  std::array<char, kMaxBody> Body_{};
};

}  // namespace vq::protocol
