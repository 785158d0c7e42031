// What the three status record parsers share: a record is a fixed layout between two "?", found
// anywhere in free reply text, read one character at a time across as many pieces as the reply comes
// in. Each parser stores a field the moment it has read it, so a record broken off halfway leaves what
// it had read.
#pragma once

#include <cstddef>
#include <string_view>

namespace vq {

class RecordParser {
 public:
  // Only this much of a piece is looked at.
  static constexpr std::size_t kPieceLimit = 1024;

  virtual ~RecordParser() = default;

  // Reads the characters of one reply piece in order (up to a NUL, if the piece has one).
  void Feed(std::string_view piece);
  // Back to looking for the opening "?".
  void Reset() { Position_ = 0; }

 protected:
  enum class Fit { Misfit, Taken, Closed };
  // onePerPiece: the parser stops looking at a piece after a misfit or a whole record; otherwise it
  // goes on with the next character.
  explicit RecordParser(bool onePerPiece) : OnePerPiece_(onePerPiece) {}
  // The character at a position of the record (2 to its length; 1 is always the opening "?"). Closed
  // means the closing "?" has been taken.
  virtual Fit Take(int position, char c) = 0;
  // A whole record has been read; the parser is back at its start.
  virtual void OnClosed() = 0;

  static Fit Letter(char c, char want) { return c == want ? Fit::Taken : Fit::Misfit; }
  // A digit within lo..hi, stored less offset in field.
  static Fit Value(char c, int lo, int hi, int& field, int offset = 0);
  static Fit Closing(char c) { return c == '?' ? Fit::Closed : Fit::Misfit; }

 private:
  bool OnePerPiece_;
  int Position_ = 0;
};

}  // namespace vq
