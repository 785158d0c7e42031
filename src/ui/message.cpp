/*
 * Reads a message's payload as text or bytes; any other payload yields a static empty value, so a
 * reference can always be returned.
 */
#include "ui/message.h"

#include <variant>

namespace ui {

const std::string& Message::Text() const {
  static const std::string empty;
  const auto* s = std::get_if<std::string>(&Data);
  return s ? *s : empty;
}

const std::vector<std::uint8_t>& Message::Bytes() const {
  static const std::vector<std::uint8_t> empty;
  const auto* b = std::get_if<std::vector<std::uint8_t>>(&Data);
  return b ? *b : empty;
}

}  // namespace ui
