/*
 * Encodes RGBA images as PNG bytes through libpng's write API and decodes PNG bytes back to RGBA
 * through libpng's simplified read API. DisplayProfile assembles an ICC profile in memory from the
 * big-endian helpers above it: it builds the tag payloads first, then writes a 128-byte header and
 * a tag table whose offsets point past both into those payloads. EncodePng embeds that profile
 * only when ancillary chunks are asked for. libpng streams its output through WriteToVector into
 * the vector given to png_set_write_fn.
 */
#include "tools/assetgen/png_io.h"

#include <png.h>

#include <cmath>
#include <cstring>

namespace wintrel::assetgen {
namespace {

// ICC profiles store every multi-byte number big-endian; 0x02100000 is appended as 02 10 00 00.
void Be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}
void Be16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void Tag4(std::vector<uint8_t>& out, const char* s) { out.insert(out.end(), s, s + 4); }
// An ICC s15Fixed16Number is the value times 65536, rounded; 0.9642 gives 63190 (0x0000F6D6). The
// cast through int32_t keeps the two's-complement bits of a negative value.
uint32_t S15Fixed16(double v) {
  return static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 65536.0)));
}
// Each tag's data must start on a 4-byte boundary, so every payload is followed by zero bytes up
// to the next multiple of four.
void Pad4(std::vector<uint8_t>& out) {
  while (out.size() % 4) out.push_back(0);
}

// An XYZType tag is 20 bytes: the signature, four reserved zero bytes, then one triple of
// s15Fixed16 numbers.
std::vector<uint8_t> XyzTag(double x, double y, double z) {
  std::vector<uint8_t> t;
  Tag4(t, "XYZ ");
  Be32(t, 0);
  Be32(t, S15Fixed16(x));
  Be32(t, S15Fixed16(y));
  Be32(t, S15Fixed16(z));
  return t;
}

void Append(std::vector<uint8_t>& out, png_structp png, png_bytep data, size_t n) {
  (void)png;
  out.insert(out.end(), data, data + n);
}
// The io pointer is the vector that EncodePng registers with png_set_write_fn, so that vector must
// outlive every write call.
void WriteToVector(png_structp png, png_bytep data, size_t n) {
  Append(*static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png)), png, data, n);
}
// Output goes straight into memory, so a flush has nothing to do.
void NoFlush(png_structp) {}

}  // namespace

std::vector<uint8_t> DisplayProfile() {
  const char* description = "Wintrel display RGB";
  const char* copyright = "No copyright, use freely";
  struct Tag {
    const char* sig;
    std::vector<uint8_t> data;
  };
  std::vector<Tag> tags;
  {
    std::vector<uint8_t> t;
    Tag4(t, "desc");
    Be32(t, 0);
    // The ASCII count of a textDescriptionType includes the terminating NUL; "Wintrel display RGB"
    // has 19 characters, so n is 20 and the NUL is copied too.
    const uint32_t n = static_cast<uint32_t>(std::strlen(description)) + 1;
    Be32(t, n);
    t.insert(t.end(), description, description + n);
    Be32(t, 0);      // Unicode language
    Be32(t, 0);      // Unicode count
    Be16(t, 0);      // ScriptCode code
    t.push_back(0);  // ScriptCode count
    // The fixed 67-byte ScriptCode string completes the textDescriptionType layout after its
    // one-byte count.
    t.insert(t.end(), 67, 0);
    tags.push_back({"desc", t});
  }
  {
    std::vector<uint8_t> t;
    Tag4(t, "text");
    Be32(t, 0);
    // A textType tag is the signature, four reserved bytes, then the NUL-terminated ASCII text.
    t.insert(t.end(), copyright, copyright + std::strlen(copyright) + 1);
    tags.push_back({"cprt", t});
  }
  // The white point written here matches the illuminant in the header below.
  tags.push_back({"wtpt", XyzTag(0.9642, 1.0, 0.8249)});
  tags.push_back({"rXYZ", XyzTag(0.4361, 0.2225, 0.0139)});
  tags.push_back({"gXYZ", XyzTag(0.3851, 0.7169, 0.0971)});
  tags.push_back({"bXYZ", XyzTag(0.1431, 0.0606, 0.7141)});
  std::vector<uint8_t> curve;
  Tag4(curve, "curv");
  Be32(curve, 0);
  Be32(curve, 1);
  // The integer part is 0x02 and the fraction is 0x33/256 ≈ 0.199.
  Be16(curve, 0x0233);  // gamma 2.2 as u8Fixed8
  // All three channels share copies of the same one-entry curve.
  for (const char* sig : {"rTRC", "gTRC", "bTRC"}) tags.push_back({sig, curve});

  // The table is a 4-byte count plus 12 bytes (signature, offset, size) per tag. With the nine
  // tags above, that is 4 + 108 = 112 bytes.
  const size_t tableSize = 4 + 12 * tags.size();
  std::vector<uint8_t> data;  // tag data, placed after the header and table
  std::vector<std::pair<uint32_t, uint32_t>> places;
  for (const Tag& t : tags) {
    // Offsets count from the start of the profile: the 128-byte header, then the table, then the
    // data already placed. The recorded size leaves out the padding that Pad4 adds after the
    // payload.
    places.push_back({static_cast<uint32_t>(128 + tableSize + data.size()),
                      static_cast<uint32_t>(t.data.size())});
    data.insert(data.end(), t.data.begin(), t.data.end());
    Pad4(data);
  }
  std::vector<uint8_t> p;
  // The first header field is the size of the whole profile. Every payload is padded, so that size
  // is a multiple of four.
  Be32(p, static_cast<uint32_t>(128 + tableSize + data.size()));
  Be32(p, 0);           // preferred CMM
  Be32(p, 0x02100000);  // version 2.1
  Tag4(p, "mntr");
  Tag4(p, "RGB ");
  Tag4(p, "XYZ ");
  for (uint32_t v : {2024u, 1u, 1u, 0u, 0u, 0u}) Be16(p, v);
  Tag4(p, "acsp");
  p.insert(p.end(), 24, 0);  // platform, flags, manufacturer, model, attributes
  Be32(p, 0);                // perceptual
  Be32(p, S15Fixed16(0.9642));
  Be32(p, S15Fixed16(1.0));
  Be32(p, S15Fixed16(0.8249));
  // At this point the header fields come to 80 bytes; zeros fill the rest up to the fixed 128-byte
  // header, so the tag count lands at offset 128.
  p.resize(128, 0);
  Be32(p, static_cast<uint32_t>(tags.size()));
  for (size_t i = 0; i < tags.size(); ++i) {
    Tag4(p, tags[i].sig);
    Be32(p, places[i].first);
    Be32(p, places[i].second);
  }
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

// Writes 8-bit RGBA without interlacing at zlib level 9. It returns nullopt when libpng cannot
// create its structs or reports an error while writing.
std::optional<std::vector<uint8_t>> EncodePng(const Rgba& image, const PngOptions& options) {
  // Everything with a destructor is made before libpng may jump back here.
  std::vector<uint8_t> out;
  const std::vector<uint8_t> profile = DisplayProfile();
  std::vector<png_text> texts;
  for (const PngText& t : options.texts) {
    png_text text{};
    text.compression = PNG_ITXT_COMPRESSION_NONE;
    text.key = const_cast<char*>(t.key.c_str());
    text.text = const_cast<char*>(t.text.c_str());
    text.itxt_length = t.text.size();
    text.lang = const_cast<char*>("en");
    text.lang_key = const_cast<char*>("");
    texts.push_back(text);
  }
  std::vector<png_bytep> rows;
  for (int32_t y = 0; y < image.height; ++y) {
    // Each row pointer points into the image's own pixels, so image.pixels must hold width ×
    // height × 4 bytes.
    rows.push_back(const_cast<png_bytep>(image.pixels.data()) +
                   static_cast<size_t>(y) * image.width * 4);
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  // libpng's error handler jumps back to this setjmp. The structs are then destroyed and the call
  // yields nullopt instead of a partial file.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::nullopt;
  }
  png_set_write_fn(png, &out, WriteToVector, NoFlush);
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (options.ancillary) {
    // 96 dots per inch divided by 0.0254 metres per inch is 3779.5, written as 3780.
    png_set_pHYs(png, info, 3780, 3780, PNG_RESOLUTION_METER);  // 96 dots per inch
    png_set_iCCP(png, info, "Wintrel display RGB", PNG_COMPRESSION_TYPE_BASE, profile.data(),
                 static_cast<png_uint_32>(profile.size()));
    // These are the D65 white point and the red, green and blue primaries as xy chromaticities.
    png_set_cHRM(png, info, 0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06);
  }
  if (!texts.empty()) png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The simplified API converts any PNG colour type and bit depth to 8-bit RGBA, so the result can
// be compared byte for byte with the image that was encoded.
std::optional<Rgba> DecodePngStrict(const std::vector<uint8_t>& bytes, std::string* problem) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    if (problem) *problem = image.message;
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGBA;
  Rgba out;
  out.width = static_cast<int32_t>(image.width);
  out.height = static_cast<int32_t>(image.height);
  // With PNG_FORMAT_RGBA and packed rows, this is width × height × 4 bytes.
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means packed rows. No background colour is needed because the output format
  // keeps alpha.
  const bool ok = png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) != 0;
  // A read that succeeds but raised a warning is refused as well, so a file only counts as read
  // back when libpng had nothing to report.
  if (!ok || image.warning_or_error != 0) {
    if (problem) *problem = image.message;
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

}  // namespace wintrel::assetgen
