#include "settings/record_parser.h"

namespace vq {

namespace {
// The value of a digit within lo..hi, or -1.
int DigitIn(char c, int lo, int hi) {
  const int value = c - '0';
  return c >= '0' && c <= '9' && value >= lo && value <= hi ? value : -1;
}
}  // namespace

RecordParser::Fit RecordParser::Value(char c, int lo, int hi, int& field, int offset) {
  const int v = DigitIn(c, lo, hi);
  if (v < 0) return Fit::Misfit;
  field = v - offset;
  return Fit::Taken;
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
