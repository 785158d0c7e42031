#pragma once
// The firmware image file (".vqf"): a 296-byte header and the payload that goes into the unit.
//
//   offset  size  field
//        0    17  model name, NUL-terminated, at most 16 characters
//       17     5  firmware version, NUL-terminated, at most 4 characters
//       22    11  release date, NUL-terminated, at most 10 characters
//      292     4  payload size, signed 32-bit little-endian
//      296     n  payload
//
// A text field without its NUL is cut to the field's size less one. An image is refused when the file
// is shorter than its header says or declares more than kMaxImagePayload bytes (checked before anything
// is allocated), and when it declares no payload at all. Bytes after the payload are ignored.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ui {
class Window;
}

namespace vq {

inline constexpr std::size_t kImageHeaderSize = 296;
inline constexpr std::size_t kImageBlockSize = 256;
inline constexpr std::size_t kMaxImagePayload = std::size_t{16} * 1024 * 1024;
// The largest file an image can be: what a fetch of one may read at most.
inline constexpr std::size_t kMaxImageFileSize = kImageHeaderSize + kMaxImagePayload;
// The only model name a fetched image may carry.
inline constexpr char kImageModelName[] = "VQ-VELKOR9";
// What a missing file from disk shows.
inline constexpr char kFileNotFoundText[] = "File Not found";

// A loaded image, held by value: the payload and the header's texts.
struct FirmwareImage {
  std::vector<std::uint8_t> Payload;  // empty only in a header that declares no payload
  std::string Model;                  // at most 16 characters
  std::string Version;                // at most 4 characters
  std::string Date;                   // at most 10 characters

  std::size_t Size() const { return Payload.size(); }
  // The payload goes out in 256-byte blocks: the size divided by 256, rounded up.
  std::size_t BlockCount() const { return (Payload.size() + kImageBlockSize - 1) / kImageBlockSize; }
  // Block index (below BlockCount()); the last one is filled up with zero bytes. An index past the end
  // gives a block of zeros.
  std::array<std::uint8_t, kImageBlockSize> Block(std::size_t index) const;

  bool operator==(const FirmwareImage&) const = default;
};

// Why an image was not loaded.
enum class ImageRefusal {
  None,
  NotFound,       // no file at the path
  CannotOpen,     // there, but it could not be opened (permissions, ...)
  NotAFile,       // a folder, a FIFO, a device
  ReadFailed,     // opened, but reading it failed
  Empty,          // nothing at all (a fetch that returned no bytes)
  ShortHeader,    // fewer bytes than the header
  NoPayload,      // the header declares a payload of 0 bytes or less
  TooLarge,       // the header declares more than kMaxImagePayload bytes
  ShortPayload,   // fewer payload bytes than the header declares
  WrongModel,     // a fetched image for another model
};

struct ImageResult {
  std::optional<FirmwareImage> Image;  // set exactly when Refusal is None
  // NoPayload: the header's texts with no payload. The file page shows them and hands on no image.
  std::optional<FirmwareImage> Header;
  ImageRefusal Refusal = ImageRefusal::None;
  std::string Text;  // why, in words for a message box; empty when loaded
};

// An image file from disk. The model name is not checked: whatever payload it holds is offered.
// Never blocks on a FIFO or a device at the path.
ImageResult ReadImageFile(const std::string& path);
// An image from bytes in memory with the file's layout (no model check).
ImageResult ParseImage(std::span<const std::uint8_t> bytes);
// An image fetched from the web: refused also when nothing came or it names another model than
// kImageModelName (exact, case-sensitive).
ImageResult ParseFetchedImage(std::span<const std::uint8_t> bytes);

// The open-file flow's reading: the image, or a message box saying why not (kFileNotFoundText for a
// missing file) and none. A file whose header declares no payload is no error there: it comes back as
// its header with an empty payload, which loads no image.
std::optional<FirmwareImage> OpenImageFile(ui::Window* owner, const std::string& path);

}  // namespace vq
