// Off-screen surfaces, device bitmaps, picture decoding, fonts and text.
#include <algorithm>
#include <cstring>

#include "platform/win32/byte_formats.h"
#include "platform/win32/win32_internal.h"

namespace wintrel::win32 {
namespace {

// Larger pictures than this (256 MiB of pixels) are refused rather than attempted.
constexpr int64_t kMaxPixels = int64_t{1} << 26;

// 64-bit products; e.g. 8192x8192 = 2^26 is allowed, 8193x8192 is refused.
bool SizeAllowed(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width * height <= kMaxPixels;
}

HBITMAP B(ws::Hbitmap bitmap) { return reinterpret_cast<HBITMAP>(bitmap); }

// Handle 0 stands for the stock GUI font, which DeleteFont never deletes.
HFONT FontOrDefault(ws::Hfont font) {
  return font != 0 ? reinterpret_cast<HFONT>(font)
                   : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// The call must fill the whole BITMAP; a top-down bitmap's negative height is reported as
// positive.
std::optional<ws::TextExtent> SizeOf(HBITMAP bitmap) {
  BITMAP bm{};
  if (bitmap == nullptr || GetObjectW(bitmap, sizeof bm, &bm) != sizeof bm) return std::nullopt;
  return ws::TextExtent{bm.bmWidth, bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight};
}

// A DC of its own with `bitmap` selected, released at the end of the scope.
class SelectedDc {
 public:
  // A memory DC compatible with the screen; the previous object is kept so it can be selected back
  // before DeleteDC.
  explicit SelectedDc(HGDIOBJ bitmap) : dc_(CreateCompatibleDC(nullptr)) {
    if (dc_ != nullptr) previous_ = SelectObject(dc_, bitmap);
  }
  ~SelectedDc() {
    if (dc_ == nullptr) return;
    if (previous_ != nullptr) SelectObject(dc_, previous_);
    DeleteDC(dc_);
  }
  SelectedDc(const SelectedDc&) = delete;
  SelectedDc& operator=(const SelectedDc&) = delete;
  // A bitmap selected into another DC cannot be selected here, so Ok is false and callers skip
  // drawing.
  bool Ok() const { return dc_ != nullptr && previous_ != nullptr && previous_ != HGDI_ERROR; }
  HDC Dc() const { return dc_; }

 private:
  HDC dc_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

// A new top-down DIB of width x height, white, with `draw` applied to its DC.
template <typename Draw>
HBITMAP DrawOnWhite(int32_t width, int32_t height, Draw draw) {
  if (!SizeAllowed(width, height)) return nullptr;
  DibSection dib = CreateTopDownDib(width, height);
  if (dib.bitmap == nullptr) return nullptr;
  // drawn stays false when no DC could be made or draw reports failure; the DIB is then deleted.
  bool drawn = false;
  {
    SelectedDc target(dib.bitmap);
    if (target.Ok()) {
      // The white fill comes first, so whatever `draw` leaves untouched, such as an icon's
      // transparent pixels, reads as white.
      PatBlt(target.Dc(), 0, 0, width, height, WHITENESS);
      drawn = draw(target.Dc());
      // Pending GDI work is finished before the bits are read directly.
      GdiFlush();
    }
  }
  // The DC's scope has ended, so the bitmap is no longer selected when it is deleted or returned.
  if (!drawn) {
    DeleteObject(dib.bitmap);
    return nullptr;
  }
  return dib.bitmap;
}

// Copies any bitmap, such as the device-dependent one a picture holds, into a new 32-bit top-down
// DIB of its own size.
HBITMAP CopyToDib(HBITMAP source) {
  const auto size = SizeOf(source);
  if (!size) return nullptr;
  return DrawOnWhite(size->width, size->height, [&](HDC target) {
    SelectedDc from(source);
    return from.Ok() &&
           BitBlt(target, 0, 0, size->width, size->height, from.Dc(), 0, 0, SRCCOPY) != 0;
  });
}

HBITMAP IconOnWhite(HICON icon, int32_t width, int32_t height) {
  return DrawOnWhite(width, height, [&](HDC target) {
    // DI_NORMAL draws through the icon's mask, so transparent parts keep the white.
    return DrawIconEx(target, 0, 0, icon, width, height, 0, nullptr, DI_NORMAL) != 0;
  });
}

// ICO and CUR files: the directory's first image, drawn on white at its own size.
HBITMAP IconFileToBitmap(const IconDirectory& directory) {
  // ParseIconDirectory gives only directories with at least one entry, so front() is always valid.
  const IconDirectoryEntry& entry = directory.entries.front();
  // Checks that the image's stated layout fits its bytes and gives the size to draw at.
  const auto size = IconImageSize(entry.image);
  if (!size) return nullptr;
  // CreateIconFromResourceEx takes a non-const pointer, so a writable copy is passed.
  std::vector<BYTE> copy(entry.image.begin(), entry.image.end());
  // A cursor's image is an icon image too; drawing it needs no hotspot.
  HICON icon = CreateIconFromResourceEx(copy.data(), static_cast<DWORD>(copy.size()), TRUE,
                                        0x00030000, size->width, size->height, LR_DEFAULTCOLOR);
  if (icon == nullptr) return nullptr;
  HBITMAP bitmap = IconOnWhite(icon, size->width, size->height);
  // The bitmap is independent of the icon, which is no longer needed once drawn.
  DestroyIcon(icon);
  return bitmap;
}

HBITMAP IconHandleToBitmap(HICON icon) {
  ICONINFO info{};
  // GetIconInfo hands back bitmaps the caller must delete; their sizes are read before deletion.
  if (!GetIconInfo(icon, &info)) return nullptr;
  const auto colorSize = SizeOf(info.hbmColor);
  const auto maskSize = SizeOf(info.hbmMask);
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  int32_t width = 0, height = 0;
  if (colorSize) {
    width = colorSize->width;
    height = colorSize->height;
  } else if (maskSize) {  // a monochrome icon: mask and colour stacked in one bitmap
    width = maskSize->width;
    // E.g. a 32x64 mask gives a 32x32 icon.
    height = maskSize->height / 2;
  }
  // With neither size known, width 0 fails SizeAllowed and the result is nullptr.
  return IconOnWhite(icon, width, height);
}

// Everything else the system's picture loader reads (BMP, JPEG, GIF, metafiles).
HBITMAP LoadWithPictureObject(std::span<const uint8_t> bytes) {
  // CreateStreamOnHGlobal needs a movable block.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (memory == nullptr) return nullptr;
  void* target = GlobalLock(memory);
  if (target == nullptr) {
    GlobalFree(memory);
    return nullptr;
  }
  std::memcpy(target, bytes.data(), bytes.size());
  GlobalUnlock(memory);
  IStream* stream = nullptr;
  // With TRUE the stream frees the block when released; if no stream was made it is freed here.
  if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream)) || stream == nullptr) {
    GlobalFree(memory);
    return nullptr;
  }
  IPicture* picture = nullptr;
  // The size is passed so the loader reads no more than these bytes.
  const HRESULT loaded = OleLoadPicture(stream, static_cast<LONG>(bytes.size()), FALSE,
                                        IID_IPicture, reinterpret_cast<void**>(&picture));
  stream->Release();  // frees the memory block too
  if (FAILED(loaded) || picture == nullptr) return nullptr;

  HBITMAP result = nullptr;
  SHORT type = PICTYPE_UNINITIALIZED;
  OLE_HANDLE handle = 0;
  // The handle belongs to the picture, so each branch makes its own bitmap before the picture is
  // released.
  if (SUCCEEDED(picture->get_Type(&type)) && SUCCEEDED(picture->get_Handle(&handle))) {
    if (type == PICTYPE_BITMAP) {
      // OLE_HANDLE is 32-bit, widened back to a handle with LongToHandle.
      result = CopyToDib(static_cast<HBITMAP>(LongToHandle(static_cast<LONG>(handle))));
    } else if (type == PICTYPE_ICON) {
      result = IconHandleToBitmap(static_cast<HICON>(LongToHandle(static_cast<LONG>(handle))));
    } else {
      // Sizes are HIMETRIC, 2540 units to the inch; e.g. 5080 at 96 dpi gives 192 pixels.
      OLE_XSIZE_HIMETRIC widthHimetric = 0;
      OLE_YSIZE_HIMETRIC heightHimetric = 0;
      if (SUCCEEDED(picture->get_Width(&widthHimetric)) &&
          SUCCEEDED(picture->get_Height(&heightHimetric))) {
        HDC screen = GetDC(nullptr);
        // 96 dpi when no screen DC could be had.
        const int dpiX = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
        const int dpiY = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
        if (screen) ReleaseDC(nullptr, screen);
        const int32_t width = MulDiv(widthHimetric, dpiX, 2540);
        const int32_t height = MulDiv(heightHimetric, dpiY, 2540);
        result = DrawOnWhite(width, height, [&](HDC target) {
          // The source rectangle starts at heightHimetric with negative height, since HIMETRIC y
          // runs upwards; the picture thus lands upright.
          return SUCCEEDED(picture->Render(target, 0, 0, width, height, 0, heightHimetric,
                                           widthHimetric, -heightHimetric, nullptr));
        });
      }
    }
  }
  picture->Release();
  return result;
}

// The pointer stays valid until that surface is erased from the map.
Surface* FindSurface(std::unordered_map<ws::Hsurface, Surface>& surfaces, ws::Hsurface id) {
  const auto it = surfaces.find(id);
  return it == surfaces.end() ? nullptr : &it->second;
}

}  // namespace

// 32-bit uncompressed with negative height, so row 0 comes first in memory; BitmapToPixels reads
// into this same layout.
BITMAPINFO TopDownHeader(int32_t width, int32_t height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // rows run top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}
static_assert(sizeof(BITMAPINFOHEADER) == 40);

DibSection CreateTopDownDib(int32_t width, int32_t height) {
  DibSection dib;
  if (!SizeAllowed(width, height)) return dib;
  const BITMAPINFO info = TopDownHeader(width, height);
  void* bits = nullptr;
  // `bits` points into memory owned by the bitmap, freed with it by DeleteObject.
  dib.bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // A missing bits pointer counts as failure too, and the bitmap is deleted, so callers get both
  // or neither.
  if (dib.bitmap == nullptr || bits == nullptr) {
    if (dib.bitmap != nullptr) DeleteObject(dib.bitmap);
    return DibSection{};
  }
  dib.bits = static_cast<uint32_t*>(bits);
  return dib;
}

// --- pictures

ws::Hbitmap Win32WindowSystem::PictureToBitmap(std::span<const uint8_t> bytes) {
  // The upper bound keeps the later casts of the size to LONG and DWORD exact.
  if (bytes.size() < 4 || bytes.size() > 0x7FFFFFFF) return 0;
  // A valid directory decides the format: if drawing fails, 0 is returned without trying the
  // picture loader.
  if (const auto directory = ParseIconDirectory(bytes)) {
    return reinterpret_cast<ws::Hbitmap>(IconFileToBitmap(*directory));
  }
  // The system's loader trusts a bitmap file's stated sizes; they are checked here.
  if (bytes[0] == 'B' && bytes[1] == 'M' && !BitmapFileFits(bytes)) return 0;
  // Everything else, including a bitmap file that passed the check, goes to the picture loader;
  // its failure gives 0.
  return reinterpret_cast<ws::Hbitmap>(LoadWithPictureObject(bytes));
}

std::optional<ws::TextExtent> Win32WindowSystem::BitmapSize(ws::Hbitmap bitmap) {
  return SizeOf(B(bitmap));
}

std::optional<ws::PixelBlock> Win32WindowSystem::BitmapToPixels(ws::Hbitmap bitmap) {
  const auto size = SizeOf(B(bitmap));
  // Oversized bitmaps are refused before the pixel block is allocated.
  if (!size || !SizeAllowed(size->width, size->height)) return std::nullopt;
  ws::PixelBlock block;
  block.width = size->width;
  block.height = size->height;
  block.pixels.resize(static_cast<std::size_t>(size->width) *
                      static_cast<std::size_t>(size->height));
  // GetDIBits converts into 32-bit top-down rows whatever the bitmap's own format.
  BITMAPINFO info = TopDownHeader(size->width, size->height);
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return std::nullopt;
  const int rows = GetDIBits(screen, B(bitmap), 0, static_cast<UINT>(size->height),
                             block.pixels.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  // Fewer rows than the height means failure.
  if (rows != size->height) return std::nullopt;
  return block;
}

void Win32WindowSystem::DeleteBitmap(ws::Hbitmap bitmap) {
  if (bitmap != 0) DeleteObject(B(bitmap));
}

// --- fonts and text

ws::Hfont Win32WindowSystem::CreateFontFromLogFont(std::span<const uint8_t> logFont) {
  // A block that is not exactly 60 bytes yields no font.
  const auto fields = ParseLogFont(logFont);
  if (!fields) return 0;
  LOGFONTW lf{};
  lf.lfHeight = fields->height;
  lf.lfWidth = fields->width;
  lf.lfEscapement = fields->escapement;
  lf.lfOrientation = fields->orientation;
  lf.lfWeight = fields->weight;
  lf.lfItalic = fields->italic;
  lf.lfUnderline = fields->underline;
  lf.lfStrikeOut = fields->strikeOut;
  lf.lfCharSet = fields->charSet;
  lf.lfOutPrecision = fields->outPrecision;
  lf.lfClipPrecision = fields->clipPrecision;
  lf.lfQuality = fields->quality;
  lf.lfPitchAndFamily = fields->pitchAndFamily;
  // The face name is GBK like every text of the program; the wide form keeps it intact.
  const std::wstring face = WideFromGbk(fields->faceName);
  // E.g. a 40-character face keeps its first 31, leaving room for the terminator.
  const std::size_t chars = std::min<std::size_t>(face.size(), LF_FACESIZE - 1);
  std::copy_n(face.begin(), chars, lf.lfFaceName);
  lf.lfFaceName[chars] = L'\0';
  return reinterpret_cast<ws::Hfont>(CreateFontIndirectW(&lf));
}

void Win32WindowSystem::DeleteFont(ws::Hfont font) {
  // Handle 0 and the stock font, both of which FontOrDefault may hand out, are never deleted.
  if (font == 0 || reinterpret_cast<HGDIOBJ>(font) == GetStockObject(DEFAULT_GUI_FONT)) return;
  DeleteObject(reinterpret_cast<HFONT>(font));
}

ws::TextExtent Win32WindowSystem::MeasureText(ws::Hfont font, const ws::GbkText& line) {
  // One memory DC, created on first use and kept in state_ for later measurements.
  if (state_->textDc == nullptr) state_->textDc = CreateCompatibleDC(nullptr);
  HDC dc = state_->textDc;
  if (dc == nullptr) return {};
  // The previous font is selected back afterwards, so the DC never holds a font the caller may
  // delete.
  const HGDIOBJ previous = SelectObject(dc, FontOrDefault(font));
  const std::wstring text = WideFromGbk(line);
  SIZE size{};
  // The length is counted in UTF-16 units of the converted text, not GBK bytes.
  const BOOL ok = GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  if (previous != nullptr && previous != HGDI_ERROR) SelectObject(dc, previous);
  // A failed measurement gives a zero extent.
  if (!ok) return {};
  return ws::TextExtent{size.cx, size.cy};
}

ws::PixelBlock Win32WindowSystem::DrawTextLines(ws::Hfont font, std::span<const ws::GbkText> lines,
                                                std::span<const int32_t> tops, uint32_t color,
                                                uint32_t background, int32_t width,
                                                int32_t height) {
  // Sizes failing SizeAllowed give an empty block.
  DibSection dib = CreateTopDownDib(width, height);
  if (dib.bitmap == nullptr) return {};
  ws::PixelBlock block;
  {
    SelectedDc target(dib.bitmap);
    if (target.Ok()) {
      HDC dc = target.Dc();
      // Only the low 24 bits are used as the colour; e.g. 0xFF123456 becomes 0x00123456.
      if (HBRUSH brush = CreateSolidBrush(background & 0x00FFFFFF)) {
        const RECT all{0, 0, width, height};
        ::FillRect(dc, &all, brush);
        DeleteObject(brush);
      }
      // Transparent mode draws only the glyphs over the filled background.
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, color & 0x00FFFFFF);
      const HGDIOBJ previousFont = SelectObject(dc, FontOrDefault(font));
      // Lines without a matching top, or tops without a line, are ignored.
      const std::size_t count = std::min(lines.size(), tops.size());
      for (std::size_t i = 0; i < count; ++i) {
        const std::wstring text = WideFromGbk(lines[i]);
        // Each line starts at x 0, at its own y from `tops`.
        TextOutW(dc, 0, tops[i], text.c_str(), static_cast<int>(text.size()));
      }
      if (previousFont != nullptr && previousFont != HGDI_ERROR) SelectObject(dc, previousFont);
      GdiFlush();
      block.width = width;
      block.height = height;
      // Copied out while the DIB still exists; if the DC failed, the block stays empty.
      block.pixels.assign(dib.bits, dib.bits + static_cast<std::size_t>(width) * height);
    }
  }
  // The DIB is temporary: only the copied pixels are returned.
  DeleteObject(dib.bitmap);
  return block;
}

// --- off-screen surfaces

ws::Hsurface Win32WindowSystem::CreateSurface(int32_t width, int32_t height, uint32_t** pixels) {
  // `*pixels` stays null on any failure.
  if (pixels != nullptr) *pixels = nullptr;
  DibSection dib = CreateTopDownDib(width, height);
  if (dib.bitmap == nullptr) return 0;
  Surface surface;
  surface.dc = CreateCompatibleDC(nullptr);
  if (surface.dc == nullptr) {
    DeleteObject(dib.bitmap);
    return 0;
  }
  // The DIB stays selected for the surface's whole life; `previous` is restored in DestroySurface.
  surface.previous = SelectObject(surface.dc, dib.bitmap);
  surface.bitmap = dib.bitmap;
  surface.width = width;
  surface.height = height;
  surface.bits = dib.bits;
  // Ids come from a running counter and key the map.
  const ws::Hsurface id = state_->nextSurface++;
  state_->surfaces.emplace(id, surface);
  // The pixels stay valid until DestroySurface deletes the DIB.
  if (pixels != nullptr) *pixels = surface.bits;
  return id;
}

void Win32WindowSystem::DestroySurface(ws::Hsurface id) {
  const auto it = state_->surfaces.find(id);
  if (it == state_->surfaces.end()) return;
  // The bitmap is selected out first, since GDI does not delete one still selected into a DC.
  SelectObject(it->second.dc, it->second.previous);
  DeleteObject(it->second.bitmap);
  DeleteDC(it->second.dc);
  state_->surfaces.erase(it);
}

void Win32WindowSystem::FillSurface(ws::Hsurface id, const ws::Rect& rect, uint32_t color) {
  Surface* surface = FindSurface(state_->surfaces, id);
  if (surface == nullptr || rect.Empty()) return;
  HBRUSH brush = CreateSolidBrush(color & 0x00FFFFFF);
  if (brush == nullptr) return;
  const HGDIOBJ previous = SelectObject(surface->dc, brush);
  // PATCOPY paints the selected brush over the rectangle.
  PatBlt(surface->dc, rect.left, rect.top, rect.Width(), rect.Height(), PATCOPY);
  SelectObject(surface->dc, previous);
  DeleteObject(brush);
  GdiFlush();  // the caller reads the pixels directly next
}

void Win32WindowSystem::DrawBitmap(ws::Hsurface id, ws::Hbitmap bitmap, int32_t x, int32_t y) {
  Surface* surface = FindSurface(state_->surfaces, id);
  const auto size = SizeOf(B(bitmap));
  if (surface == nullptr || !size) return;
  SelectedDc source(B(bitmap));
  if (!source.Ok()) return;
  // Copied at the bitmap's own size to (x, y), clipped by the surface.
  BitBlt(surface->dc, x, y, size->width, size->height, source.Dc(), 0, 0, SRCCOPY);
  GdiFlush();
}

void Win32WindowSystem::StretchBitmap(ws::Hsurface id, ws::Hbitmap bitmap, const ws::Rect& dest,
                                      bool halftone) {
  Surface* surface = FindSurface(state_->surfaces, id);
  const auto size = SizeOf(B(bitmap));
  if (surface == nullptr || !size) return;
  SelectedDc source(B(bitmap));
  if (!source.Ok()) return;
  // HALFTONE averages source pixels, COLORONCOLOR drops rows and columns when shrinking.
  SetStretchBltMode(surface->dc, halftone ? HALFTONE : COLORONCOLOR);
  if (halftone) SetBrushOrgEx(surface->dc, 0, 0, nullptr);  // required after HALFTONE
  StretchBlt(surface->dc, dest.left, dest.top, dest.Width(), dest.Height(), source.Dc(), 0, 0,
             size->width, size->height, SRCCOPY);
  GdiFlush();
}

std::optional<int32_t> Win32WindowSystem::DisplayBitsPerPixel() {
  DEVMODEA mode{};
  mode.dmSize = sizeof mode;
  // A null device name means the current mode of the display the calling thread runs on; failure
  // gives nothing.
  if (!EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode)) return std::nullopt;
  return static_cast<int32_t>(mode.dmBitsPerPel);
}

}  // namespace wintrel::win32
