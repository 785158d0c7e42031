// What the fuzz targets share: a property that does not hold is a crash the fuzzer keeps, and text cut
// into pieces the way a link might deliver it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#define FUZZ_REQUIRE(condition)                                                                   \
  do {                                                                                            \
    if (!(condition)) {                                                                           \
      std::fprintf(stderr, "%s:%d: property does not hold: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                               \
    }                                                                                             \
  } while (false)

namespace fuzz {

// A small generator, so the cuts follow from one seed byte of the input and a crash replays.
class Cuts {
 public:
  explicit Cuts(std::uint32_t seed) : State_(seed * 2654435761u + 1u) {}
  std::uint32_t Next() {
    State_ ^= State_ << 13;
    State_ ^= State_ >> 17;
    State_ ^= State_ << 5;
    return State_;
  }
  // 1 to most, most of the time short: links deliver a few bytes at a time more often than many.
  std::size_t Length(std::size_t most) {
    const std::uint32_t r = Next();
    const std::size_t cap = (r & 3) == 0 ? most : std::min<std::size_t>(most, 16);
    return 1 + (r >> 2) % cap;
  }

 private:
  std::uint32_t State_;
};

// text in pieces of 1 to most characters, as a seed chooses; most at least 1.
inline std::vector<std::string_view> Pieces(std::string_view text, std::uint32_t seed, std::size_t most) {
  std::vector<std::string_view> pieces;
  Cuts cuts(seed);
  while (!text.empty()) {
    const std::size_t n = std::min(text.size(), cuts.Length(most));
    pieces.push_back(text.substr(0, n));
    text.remove_prefix(n);
  }
  return pieces;
}

// text in pieces of exactly size characters, the last one shorter.
inline std::vector<std::string_view> Chunks(std::string_view text, std::size_t size) {
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0; at < text.size(); at += size) pieces.push_back(text.substr(at, size));
  return pieces;
}

// text cut before and after every character in cutAt (a record's "?", say).
inline std::vector<std::string_view> AroundEach(std::string_view text, char cutAt) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != cutAt) continue;
    if (i > start) pieces.push_back(text.substr(start, i - start));
    pieces.push_back(text.substr(i, 1));
    start = i + 1;
  }
  if (start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace fuzz
