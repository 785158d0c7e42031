// Any bytes as a firmware image file: from memory, as a fetched image, and from a file on disk. A
// refused image loads nothing; a loaded one is exactly the payload its header declares; the three
// readings agree.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "firmware/firmware_image.h"
#include "fuzz_support.h"

namespace {

using vq::FirmwareImage;
using vq::ImageRefusal;
using vq::ImageResult;

constexpr std::size_t kSizeOffset = 292;

std::int64_t Declared(std::span<const std::uint8_t> bytes) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v |= std::uint32_t{bytes[kSizeOffset + i]} << (8 * i);
  return static_cast<std::int32_t>(v);
}

// The text of a header field: up to its NUL, at most the field's size less one.
std::string Field(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t field) {
  std::string text;
  for (std::size_t i = offset; i < offset + field - 1 && bytes[i] != 0; ++i) text += static_cast<char>(bytes[i]);
  return text;
}

void CheckImage(const FirmwareImage& image, std::span<const std::uint8_t> bytes) {
  FUZZ_REQUIRE(!image.Payload.empty());
  FUZZ_REQUIRE(std::equal(image.Payload.begin(), image.Payload.end(), bytes.begin() + vq::kImageHeaderSize));
  FUZZ_REQUIRE(image.Model == Field(bytes, 0, 17));
  FUZZ_REQUIRE(image.Version == Field(bytes, 17, 5));
  FUZZ_REQUIRE(image.Date == Field(bytes, 22, 11));
  // The blocks carry the payload and then zeros, never more.
  const std::size_t blocks = image.BlockCount();
  FUZZ_REQUIRE(blocks * vq::kImageBlockSize >= image.Size() && (blocks - 1) * vq::kImageBlockSize < image.Size());
  for (std::size_t b = 0; b <= blocks; ++b) {
    const auto block = image.Block(b);
    for (std::size_t i = 0; i < block.size(); ++i) {
      const std::size_t at = b * vq::kImageBlockSize + i;
      FUZZ_REQUIRE(block[i] == (at < image.Size() ? image.Payload[at] : 0));
    }
  }
}

// What the layout alone says of the bytes, checked against the reading.
void CheckParsed(const ImageResult& result, std::span<const std::uint8_t> bytes) {
  FUZZ_REQUIRE(result.Image.has_value() == (result.Refusal == ImageRefusal::None));
  FUZZ_REQUIRE(result.Text.empty() == result.Image.has_value());
  ImageRefusal expected = ImageRefusal::None;
  if (bytes.size() < vq::kImageHeaderSize) {
    expected = ImageRefusal::ShortHeader;
  } else if (const std::int64_t declared = Declared(bytes); declared <= 0) {
    expected = ImageRefusal::NoPayload;
  } else if (static_cast<std::size_t>(declared) > vq::kMaxImagePayload) {
    expected = ImageRefusal::TooLarge;
  } else if (bytes.size() - vq::kImageHeaderSize < static_cast<std::size_t>(declared)) {
    expected = ImageRefusal::ShortPayload;
  }
  FUZZ_REQUIRE(result.Refusal == expected);
  if (result.Image) {
    FUZZ_REQUIRE(result.Image->Size() == static_cast<std::size_t>(Declared(bytes)));
    CheckImage(*result.Image, bytes);
  }
}

// The same bytes as a file: a memory file reached through its path, so no disk is worn.
ImageResult ReadAsFile(std::span<const std::uint8_t> bytes) {
  static const int fd = ::memfd_create("image", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  FUZZ_REQUIRE(fd >= 0);
  FUZZ_REQUIRE(::ftruncate(fd, 0) == 0);
  FUZZ_REQUIRE(::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
  return vq::ReadImageFile(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const ImageResult parsed = vq::ParseImage(bytes);
  CheckParsed(parsed, bytes);

  const ImageResult file = ReadAsFile(bytes);
  FUZZ_REQUIRE(file.Refusal == parsed.Refusal);
  FUZZ_REQUIRE(file.Image == parsed.Image);

  // A fetched image is the same reading, once it is known to be for this model.
  const ImageResult fetched = vq::ParseFetchedImage(bytes);
  FUZZ_REQUIRE(fetched.Image.has_value() == (fetched.Refusal == ImageRefusal::None));
  if (size == 0) {
    FUZZ_REQUIRE(fetched.Refusal == ImageRefusal::Empty);
  } else if (size < vq::kImageHeaderSize) {
    FUZZ_REQUIRE(fetched.Refusal == ImageRefusal::ShortHeader);
  } else if (Field(bytes, 0, 17) != vq::kImageModelName) {
    FUZZ_REQUIRE(fetched.Refusal == ImageRefusal::WrongModel && !fetched.Image);
  } else {
    FUZZ_REQUIRE(fetched.Refusal == parsed.Refusal && fetched.Image == parsed.Image);
  }
  return 0;
}
