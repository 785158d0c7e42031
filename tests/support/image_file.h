// Firmware image files (.vqf) for the tests and the benchmark: a 296-byte header and the payload.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace e2e {

// The file's bytes: model, version and date in their fields, the payload size at offset 292.
inline std::string MakeImage(const std::string& payload, const std::string& version = "1.10",
                             const std::string& date = "2027/01/15", const std::string& model = "VQ-VELKOR9") {
  std::string bytes(296, '\0');
  std::memcpy(bytes.data(), model.data(), std::min<std::size_t>(model.size(), 16));
  std::memcpy(bytes.data() + 17, version.data(), std::min<std::size_t>(version.size(), 4));
  std::memcpy(bytes.data() + 22, date.data(), std::min<std::size_t>(date.size(), 10));
  const auto size = static_cast<std::uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) bytes[292 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  return bytes + payload;
}

// A payload of n bytes that no shift or lost byte leaves unchanged.
inline std::string Payload(std::size_t n) {
  std::string payload(n, '\0');
  std::uint32_t x = 2463534242u;
  for (char& c : payload) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xFF);
  }
  return payload;
}

// The payload as the unit receives it: whole 256-byte blocks, the last one filled with zero bytes.
inline std::string ZeroFilled(std::string payload) {
  payload.resize((payload.size() + 255) / 256 * 256, '\0');
  return payload;
}

inline bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace e2e
