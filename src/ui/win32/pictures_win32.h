#pragma once
// The program's pictures on Windows: PNG files compiled in as RCDATA resources (their bitmap id is the
// resource id), decoded with the system's imaging component (WIC) into 32-bit premultiplied bitmaps;
// and pictures saved as PNG files the same way (screenshots).

#include "ui/win32/windows_headers.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ui::win32 {

// Pixels as 0xAARRGGBB, rows top to bottom, alpha premultiplied.
struct Image {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint32_t> Pixels;
  bool Empty() const { return Width == 0 || Height == 0; }
  std::uint32_t At(int x, int y) const { return Pixels[static_cast<std::size_t>(y) * Width + x]; }
};

// The system's imaging component needs COM on the calling thread; these start it where it is not.
Image DecodePng(const void* bytes, std::size_t size);
bool SavePng(const Image& image, const std::wstring& path);

// The RCDATA resource id of this program, decoded; empty when there is none.
Image LoadPictureResource(int id);

// What a DC shows in rect, read back (screenshots, tests).
Image ReadPixels(HDC dc, const RECT& rect);

// Decoded pictures by id, kept for the program's run, as bitmaps a DC can draw.
class PictureCache {
 public:
  PictureCache() = default;
  ~PictureCache();
  PictureCache(const PictureCache&) = delete;
  PictureCache& operator=(const PictureCache&) = delete;

  // The bitmap of a picture id, or null when the program holds none.
  HBITMAP Bitmap(int id);
  SIZE Size(int id);
  // Draws the picture 1:1 with its top-left corner at (x, y), blended over what is there, cut at clip.
  void Draw(HDC dc, int id, int x, int y, const RECT& clip);

 private:
  struct Entry {
    HBITMAP Bitmap = nullptr;
    SIZE Size{0, 0};
  };
  Entry& Find(int id);
  std::map<int, Entry> Entries_;
};

}  // namespace ui::win32
