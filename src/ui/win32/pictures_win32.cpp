/*
 * Moves pictures between PNG data, premultiplied 32-bit pixels and GDI bitmaps, using WIC for the
 * PNG side. For drawing, an id goes through the resource lookup and the decoder into a DIB
 * section, which the cache keeps in its map so that later requests skip the decoding. Screenshots
 * go the other way, from a device context to pixels to a file. The system failures checked here
 * come back as an empty image, false or a null bitmap.
 */
#include "ui/win32/pictures_win32.h"

#include <objbase.h>
#include <wincodec.h>

#include <algorithm>
#include <cstring>

namespace ui::win32 {

namespace {

// COM on this thread for as long as the call needs it, if nobody has started it yet.
class ComScope {
 public:
  // Where COM already runs in this mode the call returns S_FALSE, which still counts as success
  // and needs its CoUninitialize. Where it runs in another mode the call fails, and then nothing
  // may be undone.
  ComScope() : Started_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComScope() {
    if (Started_) CoUninitialize();
  }

 private:
  bool Started_;
};

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (P_) P_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  // For an empty pointer only: the slot is overwritten without releasing what it held.
  T** Out() { return &P_; }
  T* operator->() const { return P_; }
  T* Get() const { return P_; }
  explicit operator bool() const { return P_ != nullptr; }

 private:
  T* P_ = nullptr;
};

ComPtr<IWICImagingFactory>* NewFactory(ComPtr<IWICImagingFactory>& factory) {
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void**>(factory.Out())))) {
    return nullptr;
  }
  return &factory;
}

}  // namespace

Image DecodePng(const void* bytes, std::size_t size) {
  // Declared before the interface pointers so that it is destroyed after them: each must be
  // released while COM is still running.
  ComScope com;
  ComPtr<IWICImagingFactory> factory;
  if (!NewFactory(factory)) return {};
  ComPtr<IWICStream> stream;
  // The stream reads the caller's memory in place, so the bytes must stay valid until CopyPixels
  // has run.
  if (FAILED(factory->CreateStream(stream.Out())) ||
      FAILED(stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(bytes)), static_cast<DWORD>(size)))) {
    return {};
  }
  ComPtr<IWICBitmapDecoder> decoder;
  if (FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                              decoder.Out()))) {
    return {};
  }
  ComPtr<IWICBitmapFrameDecode> frame;
  if (FAILED(decoder->GetFrame(0, frame.Out()))) return {};
  ComPtr<IWICFormatConverter> converter;
  // Whatever format the PNG has, this yields B, G, R, A bytes with the alpha multiplied in, which
  // a little-endian 32-bit read sees as 0xAARRGGBB.
  if (FAILED(factory->CreateFormatConverter(converter.Out())) ||
      FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr,
                                   0.0, WICBitmapPaletteTypeCustom))) {
    return {};
  }
  UINT w = 0, h = 0;
  if (FAILED(converter->GetSize(&w, &h)) || w == 0 || h == 0) return {};
  Image image;
  image.Width = static_cast<int>(w);
  image.Height = static_cast<int>(h);
  image.Pixels.resize(static_cast<std::size_t>(w) * h);
  // Rows are packed without padding: a 3 by 2 picture has a stride of 12 bytes and a buffer of 24.
  if (FAILED(converter->CopyPixels(nullptr, w * 4, static_cast<UINT>(image.Pixels.size() * 4),
                                   reinterpret_cast<BYTE*>(image.Pixels.data())))) {
    return {};
  }
  return image;
}

bool SavePng(const Image& image, const std::wstring& path) {
  if (image.Empty()) return false;
  ComScope com;
  ComPtr<IWICImagingFactory> factory;
  if (!NewFactory(factory)) return false;
  ComPtr<IWICStream> stream;
  if (FAILED(factory->CreateStream(stream.Out())) ||
      FAILED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE))) {
    return false;
  }
  ComPtr<IWICBitmapEncoder> encoder;
  if (FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.Out())) ||
      FAILED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache))) {
    return false;
  }
  ComPtr<IWICBitmapFrameEncode> frame;
  if (FAILED(encoder->CreateNewFrame(frame.Out(), nullptr)) || FAILED(frame->Initialize(nullptr)) ||
      FAILED(frame->SetSize(static_cast<UINT>(image.Width), static_cast<UINT>(image.Height)))) {
    return false;
  }
  // Saved opaque: a screenshot has no alpha, and a picture is saved as the dialog's white shows it.
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  // The format goes in as a wish and comes back as what the encoder will really take, so the
  // pixels are laid out by its value below.
  if (FAILED(frame->SetPixelFormat(&format))) return false;
  std::vector<std::uint32_t> pixels = image.Pixels;
  for (auto& p : pixels) {
    // The colours are already multiplied by alpha, so putting them over white only adds 255 - a: a
    // red of 64 at alpha 128 becomes 64 + 127 = 191. A premultiplied colour is at most a, so the
    // sum stays within 255 and cannot carry into the next channel.
    const std::uint32_t a = p >> 24, keep = 255 - a;
    const auto over = [&](int shift) { return (((p >> shift) & 0xFF) + keep) << shift; };
    p = 0xFF000000u | over(16) | over(8) | over(0);
  }
  if (format == GUID_WICPixelFormat24bppBGR) {
    std::vector<BYTE> rgb;
    // Rounds the row up to whole 4-byte units: a width of 5 gives 15 bytes, stored as 16.
    const UINT stride = (static_cast<UINT>(image.Width) * 3 + 3) & ~3u;
    rgb.resize(static_cast<std::size_t>(stride) * image.Height);
    for (int y = 0; y < image.Height; ++y) {
      // The three low bytes of a pixel are B, G and R in memory; the alpha byte is left behind.
      for (int x = 0; x < image.Width; ++x) std::memcpy(&rgb[y * stride + x * 3], &pixels[y * image.Width + x], 3);
    }
    if (FAILED(frame->WritePixels(static_cast<UINT>(image.Height), stride, static_cast<UINT>(rgb.size()), rgb.data()))) {
      return false;
    }
  } else if (format != GUID_WICPixelFormat32bppBGRA && format != GUID_WICPixelFormat32bppBGR) {
    return false;
  } else if (FAILED(frame->WritePixels(static_cast<UINT>(image.Height), static_cast<UINT>(image.Width) * 4,
                                       static_cast<UINT>(pixels.size() * 4), reinterpret_cast<BYTE*>(pixels.data())))) {
    return false;
  }
  return SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
}

Image LoadPictureResource(int id) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (!found) return {};
  HGLOBAL loaded = LoadResource(module, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return {};
  return DecodePng(bytes, SizeofResource(module, found));
}

Image ReadPixels(HDC dc, const RECT& rect) {
  Image image;
  // An inverted rectangle counts as zero wide or high and gives an empty image.
  image.Width = std::max<LONG>(0, rect.right - rect.left);
  image.Height = std::max<LONG>(0, rect.bottom - rect.top);
  if (image.Empty()) return {};
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = image.Width;
  info.bmiHeader.biHeight = -image.Height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib) return {};
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, dib);
  BitBlt(mem, 0, 0, image.Width, image.Height, dc, rect.left, rect.top, SRCCOPY);
  // GDI may batch its calls, so the copy must be finished before the bits are read directly.
  GdiFlush();
  image.Pixels.assign(static_cast<const std::uint32_t*>(bits),
                      static_cast<const std::uint32_t*>(bits) + static_cast<std::size_t>(image.Width) * image.Height);
  for (auto& p : image.Pixels) p |= 0xFF000000u;  // a screen has no alpha of its own
  // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(dib);
  return image;
}

PictureCache::~PictureCache() {
  for (auto& [id, e] : Entries_) {
    if (e.Bitmap) DeleteObject(e.Bitmap);
  }
}

// The entry is inserted before decoding, so a missing or broken picture is remembered as a null
// bitmap of size 0 by 0 and not tried again. Map entries do not move, so the reference stays good
// as other ids are added.
PictureCache::Entry& PictureCache::Find(int id) {
  auto it = Entries_.find(id);
  if (it != Entries_.end()) return it->second;
  Entry& e = Entries_[id];
  const Image image = LoadPictureResource(id);
  if (image.Empty()) return e;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = image.Width;
  // Negative for top-down rows, the order Image uses, so one memcpy can fill the bitmap.
  info.bmiHeader.biHeight = -image.Height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  e.Bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!e.Bitmap) return e;
  std::memcpy(bits, image.Pixels.data(), image.Pixels.size() * 4);
  e.Size = SIZE{image.Width, image.Height};
  return e;
}

// The handle is only lent: the cache deletes it in its destructor.
HBITMAP PictureCache::Bitmap(int id) { return Find(id).Bitmap; }

SIZE PictureCache::Size(int id) { return Find(id).Size; }

void PictureCache::Draw(HDC dc, int id, int x, int y, const RECT& clip) {
  Entry& e = Find(id);
  if (!e.Bitmap) return;
  // Cuts at the right and bottom edges: a picture 100 wide at x = 250 with clip.right = 300 draws
  // 50 columns.
  const int w = std::min<int>(e.Size.cx, clip.right - x);
  const int h = std::min<int>(e.Size.cy, clip.bottom - y);
  if (w <= 0 || h <= 0) return;
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, e.Bitmap);
  // AC_SRC_ALPHA expects premultiplied pixels, as the decoder delivers; 255 adds no fading of the
  // whole picture.
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(dc, x, y, w, h, mem, 0, 0, w, h, blend);
  SelectObject(mem, old);
  DeleteDC(mem);
}

}  // namespace ui::win32
