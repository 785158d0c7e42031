// The host's side of a firmware transfer, written out plainly for the tests of the simulated unit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace simtest {

struct TransferResult {
  bool Ok = false;
  int Resends = 0;
  std::string Failure;  // what went wrong first
};

// The payload as the unit must receive it: whole 256-byte blocks, the last filled with zero bytes.
inline std::string ZeroFilled(const std::string& payload) {
  std::string image = payload;
  image.resize((payload.size() + 255) / 256 * 256, '\0');
  return image;
}

// exchange(bytes, n) sends bytes and returns the next n bytes the unit sends (fewer on a time-out).
template <typename Exchange>
TransferResult HostTransfer(const std::string& payload, Exchange exchange) {
  TransferResult result;
  const auto expect = [&](const std::string& send, const std::string& want) {
    const std::string got = exchange(send, want.size());
    if (got != want && result.Failure.empty()) result.Failure = send + " got \"" + got + "\"";
    return got == want;
  };
  if (!expect("(DownFW)", "(OKAY)") || !expect("S", "A") || !expect("01", "01") || !expect("00", "00") ||
      !expect("O", "A")) {
    return result;
  }
  const std::string image = ZeroFilled(payload);
  const std::size_t blocks = image.size() / 256;
  for (std::size_t block = 0; block < blocks; ++block) {
    for (std::size_t sub = 0; sub < 16; ++sub) {
      std::string text;
      unsigned sum = 0;
      for (std::size_t i = 0; i < 16; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(image[block * 256 + sub * 16 + i]));
        text += pair;
      }
      for (char c : text) sum += static_cast<unsigned char>(c);
      char ack[4];
      std::snprintf(ack, sizeof ack, "A%02x", sum & 0xFF);
      for (;;) {
        const std::string got = exchange(text, 3);
        if (got == ack) break;
        if (got.size() != 3 || got[0] != 'A') {
          result.Failure = "sub-block answered \"" + got + "\"";
          return result;
        }
        ++result.Resends;
        if (!expect("E", "R")) return result;
      }
    }
    if (!expect(block + 1 < blocks ? "F" : "X", "A")) return result;
  }
  result.Ok = true;
  return result;
}

}  // namespace simtest
