// The firmware image file: its header, its payload in blocks, and the files and bytes it refuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "firmware/allocation_probe.h"
#include "firmware/firmware_image.h"
#include "ui/services.h"

namespace {

using vq::FirmwareImage;
using vq::ImageRefusal;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kMiB = 1024 * 1024;

// An image file's bytes: the three header texts are written into their fields as given (a text as
// long as its field leaves no NUL), then the declared size and payloadBytes bytes 1, 2, 3, ...
Bytes MakeImage(std::int32_t declared, std::size_t payloadBytes, const std::string& model = "VQ-VELKOR9",
                const std::string& version = "1.07", const std::string& date = "2027/01/15") {
  Bytes bytes(vq::kImageHeaderSize + payloadBytes, 0);
  std::memcpy(bytes.data(), model.data(), std::min<std::size_t>(model.size(), 17));
  std::memcpy(bytes.data() + 17, version.data(), std::min<std::size_t>(version.size(), 5));
  std::memcpy(bytes.data() + 22, date.data(), std::min<std::size_t>(date.size(), 11));
  for (std::size_t i = 33; i < 292; ++i) bytes[i] = 0xEE;  // unused, never read
  const auto size = static_cast<std::uint32_t>(declared);
  for (int i = 0; i < 4; ++i) bytes[292 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  for (std::size_t i = 0; i < payloadBytes; ++i) bytes[vq::kImageHeaderSize + i] = static_cast<std::uint8_t>(i + 1);
  return bytes;
}

class ImageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vq-image-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    Dir = pattern;
  }
  void TearDown() override {
    if (!Dir.empty()) std::filesystem::remove_all(Dir);
  }
  std::string Write(const Bytes& bytes, const std::string& name = "image.vqf") {
    const std::string path = Dir + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::string Dir;
};

struct PayloadCase {
  const char* Name;
  std::int32_t Declared;
  std::size_t PayloadBytes;  // in the file
  ImageRefusal Refusal;
  std::size_t Blocks;
};

class ImagePayloadTest : public ImageFileTest, public ::testing::WithParamInterface<PayloadCase> {};

// The same bytes read from a file and from memory give the same verdict; a loaded image is cut into
// blocks with the last one zero-filled.
TEST_P(ImagePayloadTest, ReadsThePayloadTheHeaderDeclaresOrRefusesTheFile) {
  const PayloadCase& c = GetParam();
  const Bytes bytes = MakeImage(c.Declared, c.PayloadBytes);
  const vq::ImageResult fromFile = vq::ReadImageFile(Write(bytes));
  const vq::ImageResult fromMemory = vq::ParseImage(bytes);

  EXPECT_EQ(fromFile.Refusal, c.Refusal);
  EXPECT_EQ(fromMemory.Refusal, c.Refusal);
  EXPECT_EQ(fromFile.Image, fromMemory.Image);
  if (c.Refusal != ImageRefusal::None) {
    EXPECT_FALSE(fromFile.Image.has_value());
    EXPECT_FALSE(fromFile.Text.empty());
    return;
  }
  ASSERT_TRUE(fromFile.Image.has_value());
  const FirmwareImage& image = *fromFile.Image;
  const auto declared = static_cast<std::size_t>(c.Declared);
  ASSERT_EQ(image.Size(), declared);
  ASSERT_EQ(image.BlockCount(), c.Blocks);
  // Trailing bytes after the declared payload are not part of it.
  EXPECT_TRUE(std::equal(image.Payload.begin(), image.Payload.end(), bytes.begin() + vq::kImageHeaderSize));
  Bytes sent;
  for (std::size_t i = 0; i < image.BlockCount(); ++i) {
    const auto block = image.Block(i);
    sent.insert(sent.end(), block.begin(), block.end());
  }
  Bytes expected(image.Payload);
  expected.resize(c.Blocks * vq::kImageBlockSize, 0);
  EXPECT_EQ(sent, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ImagePayloadTest,
    ::testing::Values(PayloadCase{"OneByteIsOneBlockWith255Zeros", 1, 1, ImageRefusal::None, 1},
                      PayloadCase{"Exactly512IsTwoBlocks", 512, 512, ImageRefusal::None, 2},
                      PayloadCase{"513IsThreeBlocks", 513, 513, ImageRefusal::None, 3},
                      PayloadCase{"BytesAfterThePayloadAreIgnored", 300, 700, ImageRefusal::None, 2},
                      PayloadCase{"SixteenMiBIsTheLargest", 16 * kMiB, 16 * kMiB, ImageRefusal::None, 65536},
                      PayloadCase{"ZeroDeclaredIsNoImage", 0, 10, ImageRefusal::NoPayload, 0},
                      PayloadCase{"NegativeDeclaredIsNoImage", -5, 10, ImageRefusal::NoPayload, 0},
                      PayloadCase{"ShorterThanDeclared", 1000, 999, ImageRefusal::ShortPayload, 0},
                      PayloadCase{"HeaderOnlyButDeclared", 1, 0, ImageRefusal::ShortPayload, 0},
                      PayloadCase{"AboveSixteenMiBDeclared", 16 * kMiB + 1, 16, ImageRefusal::TooLarge, 0},
                      PayloadCase{"LargestSizeDeclared", 0x7FFFFFFF, 16, ImageRefusal::TooLarge, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ImageFileTest, AFileShorterThanTheHeaderIsRefused) {
  Bytes bytes = MakeImage(1, 1);
  for (std::size_t size : {std::size_t{0}, std::size_t{17}, vq::kImageHeaderSize - 1}) {
    bytes.resize(size);
    EXPECT_EQ(vq::ReadImageFile(Write(bytes)).Refusal, ImageRefusal::ShortHeader) << size;
    EXPECT_EQ(vq::ParseImage(bytes).Refusal, ImageRefusal::ShortHeader) << size;
  }
}

// A header that declares more than its file holds is refused before the payload is allocated.
TEST_F(ImageFileTest, ADeclaredPayloadThatIsNotThereIsNeverAllocated) {
  for (std::int32_t declared : {16 * kMiB + 1, 0x7FFFFFFF, 16 * kMiB}) {
    const std::string path = Write(MakeImage(declared, 100));
    vq::test::AllocationProbe probe;
    const vq::ImageResult result = vq::ReadImageFile(path);
    EXPECT_LT(probe.Largest(), std::size_t{64} * 1024) << declared;
    EXPECT_FALSE(result.Image.has_value()) << declared;
  }
  // A payload that is there is allocated once, whole (and the probe sees it).
  const std::string path = Write(MakeImage(100000, 100000));
  vq::test::AllocationProbe probe;
  ASSERT_TRUE(vq::ReadImageFile(path).Image.has_value());
  EXPECT_EQ(probe.Largest(), 100000u);
}

struct TextCase {
  const char* Name;
  std::string Model, Version, Date;                          // as written into the fields
  std::string ExpectedModel, ExpectedVersion, ExpectedDate;  // as read
};

class ImageTextTest : public ImageFileTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(ImageTextTest, HeaderTextsEndAtTheirZeroByteOrAreCutToFit) {
  const TextCase& c = GetParam();
  const vq::ImageResult result = vq::ReadImageFile(Write(MakeImage(4, 4, c.Model, c.Version, c.Date)));
  ASSERT_TRUE(result.Image.has_value());
  EXPECT_EQ(result.Image->Model, c.ExpectedModel);
  EXPECT_EQ(result.Image->Version, c.ExpectedVersion);
  EXPECT_EQ(result.Image->Date, c.ExpectedDate);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ImageTextTest,
    ::testing::Values(
        TextCase{"ShortTexts", "VQ-VELKOR9", "1.1", "2027/1/5", "VQ-VELKOR9", "1.1", "2027/1/5"},
        TextCase{"FullTextsAreTakenWhole", "ABCDEFGHIJKLMNOP", "1.05", "2026/11/30", "ABCDEFGHIJKLMNOP", "1.05",
                 "2026/11/30"},
        TextCase{"NoZeroByteCutsToFit", "ABCDEFGHIJKLMNOPQ", "12345", "2026/11/30X", "ABCDEFGHIJKLMNOP", "1234",
                 "2026/11/30"},
        TextCase{"EmptyTexts", "", "", "", "", "", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

struct ModelCase {
  const char* Name;
  std::string Model;
  bool FetchedAccepted;
};

class ImageModelTest : public ImageFileTest, public ::testing::WithParamInterface<ModelCase> {};

// From disk any model is offered; a fetched image must name this model exactly.
TEST_P(ImageModelTest, OnlyAFetchedImageMustNameThisModel) {
  const ModelCase& c = GetParam();
  const Bytes bytes = MakeImage(10, 10, c.Model);
  const vq::ImageResult fromDisk = vq::ReadImageFile(Write(bytes));
  ASSERT_TRUE(fromDisk.Image.has_value());
  EXPECT_EQ(fromDisk.Image->Model, c.Model);

  const vq::ImageResult fetched = vq::ParseFetchedImage(bytes);
  EXPECT_EQ(fetched.Image.has_value(), c.FetchedAccepted);
  EXPECT_EQ(fetched.Refusal, c.FetchedAccepted ? ImageRefusal::None : ImageRefusal::WrongModel);
  if (c.FetchedAccepted) {
    EXPECT_EQ(fetched.Image, fromDisk.Image);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, ImageModelTest,
                         ::testing::Values(ModelCase{"ThisModel", "VQ-VELKOR9", true},
                                           ModelCase{"LowerCase", "vq-velkor9", false},
                                           ModelCase{"Longer", "VQ-VELKOR99", false},
                                           ModelCase{"Shorter", "VQ-VELKOR", false},
                                           ModelCase{"Another", "VERIV-MX88", false},
                                           ModelCase{"None", "", false}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(FetchedImageTest, NothingFetchedOrNoPayloadIsRefused) {
  EXPECT_EQ(vq::ParseFetchedImage({}).Refusal, ImageRefusal::Empty);
  EXPECT_EQ(vq::ParseFetchedImage(MakeImage(1, 1)).Refusal, ImageRefusal::None);
  EXPECT_EQ(vq::ParseFetchedImage(MakeImage(0, 0)).Refusal, ImageRefusal::NoPayload);
  EXPECT_EQ(vq::ParseFetchedImage(MakeImage(-1, 0)).Refusal, ImageRefusal::NoPayload);
  EXPECT_EQ(vq::ParseFetchedImage(MakeImage(20, 19)).Refusal, ImageRefusal::ShortPayload);
  Bytes cut = MakeImage(1, 1);
  cut.resize(200);
  EXPECT_EQ(vq::ParseFetchedImage(cut).Refusal, ImageRefusal::ShortHeader);
}

// What stands at the path decides: nothing, a folder, a FIFO (which must not block the reader), a
// file the user may not read, a file whose reading fails.
TEST_F(ImageFileTest, PathsThatHoldNoReadableFileAreRefusedWithTheirReason) {
  const std::string plain = Write(MakeImage(1, 1));
  const std::string fifo = Dir + "/fifo.vqf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string Path;
    ImageRefusal Refusal;
  };
  std::vector<Case> cases = {
      {Dir + "/missing.vqf", ImageRefusal::NotFound},
      {plain + "/inside.vqf", ImageRefusal::NotFound},
      {Dir, ImageRefusal::NotAFile},
      {fifo, ImageRefusal::NotAFile},
      {"/dev/null", ImageRefusal::NotAFile},
      // Opens as a plain file, and every read of its first page fails.
      {"/proc/self/mem", ImageRefusal::ReadFailed},
  };
  if (::geteuid() != 0) {  // root reads whatever the mode says
    const std::string locked = Write(MakeImage(1, 1), "locked.vqf");
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    cases.push_back({locked, ImageRefusal::CannotOpen});
  }
  for (const Case& c : cases) {
    const vq::ImageResult result = vq::ReadImageFile(c.Path);
    EXPECT_EQ(result.Refusal, c.Refusal) << c.Path;
    EXPECT_FALSE(result.Image.has_value()) << c.Path;
    EXPECT_FALSE(result.Text.empty()) << c.Path;
  }
}

// The open-file flow: a message box says why nothing was loaded; a good file loads silently.
TEST_F(ImageFileTest, OpeningAFileShowsWhyItWasRefused) {
  ui::RecordingMessageBoxService boxes;
  Bytes cut = MakeImage(100, 50);
  struct Case {
    std::string Path;
    std::string Box;  // empty: none, the image loads
  };
  const Case cases[] = {
      {Dir + "/missing.vqf", "File Not found"},
      {Write(cut, "cut.vqf"), "The file is not a firmware image: it is shorter than its header says"},
      // No payload is no error here: the header comes back with none, and loads no image.
      {Write(MakeImage(0, 0), "empty.vqf"), ""},
      {Write(MakeImage(16 * kMiB + 1, 0), "huge.vqf"),
       "The file is not a firmware image: its header declares 16777217 bytes, more than 16 MiB"},
      {Dir, "This is a folder, not a firmware image"},
      {Write(MakeImage(3, 3, "OTHER"), "other.vqf"), ""},
  };
  for (const Case& c : cases) {
    boxes.Texts.clear();
    const auto image = vq::OpenImageFile(nullptr, c.Path);
    EXPECT_EQ(image.has_value(), c.Box.empty()) << c.Path;
    if (c.Box.empty()) {
      EXPECT_TRUE(boxes.Texts.empty()) << c.Path;
    } else {
      EXPECT_EQ(boxes.Texts, std::vector<std::string>{c.Box}) << c.Path;
    }
  }
}

}  // namespace
