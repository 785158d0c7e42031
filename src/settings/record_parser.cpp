#include "settings/record_parser.h"

namespace vq {

int DigitIn(char c, int lo, int hi) {
  const int value = c - '0';
  return c >= '0' && c <= '9' && value >= lo && value <= hi ? value : -1;
}

void RecordParser::Feed(std::string_view piece) {
  if (const auto end = piece.find('\0'); end != std::string_view::npos) piece = piece.substr(0, end);
  if (piece.size() > kPieceLimit) piece = piece.substr(0, kPieceLimit);
  for (const char c : piece) {
    if (Position_ == 0) {
      if (c == '?') Position_ = 1;
      continue;
    }
    // A misfit is not looked at again: a "?" that breaks a record does not open the next one.
    switch (Take(Position_ + 1, c)) {
      case Fit::Taken:
        ++Position_;
        break;
      case Fit::Misfit:
        Position_ = 0;
        if (OnePerPiece_) return;
        break;
      case Fit::Closed:
        Position_ = 0;
        OnClosed();
        if (OnePerPiece_) return;
        break;
    }
  }
}

}  // namespace vq
