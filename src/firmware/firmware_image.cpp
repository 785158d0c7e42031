/*
 * Turns the bytes of an image file into a FirmwareImage, or into a refusal with its text. Bytes in
 * memory and a file on disk go through the same steps: a whole header, a declared size within
 * bounds, then a payload that is all there. The disk path reads header and payload separately, so
 * a bad header costs no large allocation, while a fetched image has its model checked before it is
 * parsed. OpenImageFile sits on top and turns refusals into message boxes, save for a header
 * without payload.
 */
#include "firmware/firmware_image.h"

#include <algorithm>

#include "firmware/file_reader.h"
#include "ui/services.h"

namespace vq {

namespace {

// The text fields lie back to back: 0 + 17 = 17, 17 + 5 = 22. The bytes from 33 up to the size at
// 292 are not looked at.
constexpr std::size_t kModelOffset = 0;
constexpr std::size_t kModelField = 17;
constexpr std::size_t kVersionOffset = 17;
constexpr std::size_t kVersionField = 5;
constexpr std::size_t kDateOffset = 22;
constexpr std::size_t kDateField = 11;
constexpr std::size_t kSizeOffset = 292;

// The text of a NUL-terminated field; one that fills its field without a NUL is cut so that a NUL
// would still fit, as the field promises.
std::string FieldText(std::span<const std::uint8_t> header, std::size_t offset, std::size_t field) {
  // For the version, offset 17 and field 5, the search covers 4 bytes: "1.234" gives "1.23", and
  // "1.2" with its NUL gives "1.2".
  const auto begin = header.begin() + static_cast<std::ptrdiff_t>(offset);
  const auto end = std::find(begin, begin + static_cast<std::ptrdiff_t>(field - 1), std::uint8_t{0});
  return std::string(begin, end);
}

// Puts the bytes together by hand, so the host's byte order does not matter: 00 01 00 00 gives
// 256, and FF FF FF FF gives -1, which CheckDeclared refuses.
std::int32_t DeclaredSize(std::span<const std::uint8_t> header) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v |= std::uint32_t{header[kSizeOffset + i]} << (8 * i);
  return static_cast<std::int32_t>(v);
}

ImageResult Refused(ImageRefusal why, std::string text) {
  ImageResult r;
  r.Refusal = why;
  r.Text = std::move(text);
  return r;
}

ImageResult Loaded(FirmwareImage image) {
  ImageResult r;
  r.Image = std::move(image);
  return r;
}

FirmwareImage FromHeader(std::span<const std::uint8_t> header);

// The header's verdict on the payload it declares, before any of it is read.
std::optional<ImageResult> CheckDeclared(std::span<const std::uint8_t> header, std::int32_t declared) {
  // Must come before the cast below: -1 as a size_t would be huge and be refused as too large
  // instead of as no payload.
  if (declared <= 0) {
    ImageResult r = Refused(ImageRefusal::NoPayload, "The file holds no firmware: its header declares no payload");
    r.Header = FromHeader(header);
    return r;
  }
  if (static_cast<std::size_t>(declared) > kMaxImagePayload) {
    return Refused(ImageRefusal::TooLarge, "The file is not a firmware image: its header declares " +
                                               std::to_string(declared) + " bytes, more than 16 MiB");
  }
  return std::nullopt;
}

FirmwareImage FromHeader(std::span<const std::uint8_t> header) {
  FirmwareImage image;
  image.Model = FieldText(header, kModelOffset, kModelField);
  image.Version = FieldText(header, kVersionOffset, kVersionField);
  image.Date = FieldText(header, kDateOffset, kDateField);
  return image;
}

ImageResult ShortHeader() {
  return Refused(ImageRefusal::ShortHeader, "The file is not a firmware image: it is shorter than its header");
}

ImageResult ShortPayload() {
  return Refused(ImageRefusal::ShortPayload,
                 "The file is not a firmware image: it is shorter than its header says");
}

}  // namespace

std::array<std::uint8_t, kImageBlockSize> FirmwareImage::Block(std::size_t index) const {
  std::array<std::uint8_t, kImageBlockSize> block{};
  const std::size_t start = index * kImageBlockSize;
  // Also keeps the subtraction below from wrapping. With 600 bytes, block 2 starts at 512 and
  // copies 88, leaving 168 zeros.
  if (index < BlockCount()) {
    const std::size_t count = std::min(kImageBlockSize, Payload.size() - start);
    std::copy_n(Payload.begin() + static_cast<std::ptrdiff_t>(start), count, block.begin());
  }
  return block;
}

ImageResult ParseImage(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kImageHeaderSize) return ShortHeader();
  const auto header = bytes.first(kImageHeaderSize);
  const std::int32_t declared = DeclaredSize(header);
  if (auto refused = CheckDeclared(header, declared)) return *refused;
  const auto size = static_cast<std::size_t>(declared);
  // The header check above keeps this subtraction from wrapping.
  if (bytes.size() - kImageHeaderSize < size) return ShortPayload();
  FirmwareImage image = FromHeader(header);
  const auto payload = bytes.subspan(kImageHeaderSize, size);
  image.Payload.assign(payload.begin(), payload.end());
  return Loaded(std::move(image));
}

ImageResult ParseFetchedImage(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return Refused(ImageRefusal::Empty, "Nothing was fetched");
  if (bytes.size() < kImageHeaderSize) return ShortHeader();
  // The model comes first: an error page from the server is "not this model", whatever its bytes
  // happen to say at the size's offset.
  const std::string model = FieldText(bytes, kModelOffset, kModelField);
  if (model != kImageModelName) {
    return Refused(ImageRefusal::WrongModel, "The image is not for this model");
  }
  return ParseImage(bytes);
}

ImageResult ReadImageFile(const std::string& path) {
  FileReader file;
  std::string reason;
  switch (file.Open(path, reason)) {
    case FileOpenResult::Ok:
      break;
    case FileOpenResult::NotFound:
      return Refused(ImageRefusal::NotFound, kFileNotFoundText);
    case FileOpenResult::CannotOpen:
      return Refused(ImageRefusal::CannotOpen, "The file could not be opened: " + reason);
    case FileOpenResult::Unreadable:
      return Refused(ImageRefusal::ReadFailed, "The file could not be read: " + reason);
    case FileOpenResult::Folder:
      return Refused(ImageRefusal::NotAFile, "This is a folder, not a firmware image");
    case FileOpenResult::NotPlain:
      return Refused(ImageRefusal::NotAFile, "This is not a plain file");
  }

  std::array<std::uint8_t, kImageHeaderSize> header{};
  const auto headerGot = file.Read(header.data(), header.size(), reason);
  if (!headerGot) return Refused(ImageRefusal::ReadFailed, "The file could not be read: " + reason);
  // The end of the file comes back as a short count, not as a failure, so it needs its own test.
  if (*headerGot < header.size()) return ShortHeader();

  const std::int32_t declared = DeclaredSize(header);
  if (auto refused = CheckDeclared(header, declared)) return *refused;
  const auto size = static_cast<std::size_t>(declared);
  // A plain file's size says up front whether the payload is all there; files of the kernel's
  // pseudo file systems report 0 and are read to find out.
  const std::uint64_t fileSize = file.Size();
  // The first test keeps the subtraction from wrapping and lets a size of 0 through. A 1000-byte
  // file has 704 after the header, so a declared 800 is refused here.
  if (fileSize >= kImageHeaderSize && fileSize - kImageHeaderSize < size) return ShortPayload();

  FirmwareImage image = FromHeader(header);
  image.Payload.resize(size);
  const auto got = file.Read(image.Payload.data(), size, reason);
  if (!got) return Refused(ImageRefusal::ReadFailed, "The file could not be read: " + reason);
  // Still needed after the size test: the file may have given no size or been shortened since.
  if (*got < size) return ShortPayload();
  return Loaded(std::move(image));
}

std::optional<FirmwareImage> OpenImageFile(ui::Window* owner, const std::string& path) {
  ImageResult result = ReadImageFile(path);
  // Comes before the message box, as this result has no Image either and would be shown as an
  // error.
  if (result.Refusal == ImageRefusal::NoPayload) return std::move(result.Header);
  if (!result.Image) ui::ShowMessageBox(owner, result.Text);
  return std::move(result.Image);
}

}  // namespace vq
