/*
 * Decodes Windows BMP bytes into 32-bit pixels, reshapes their channels in place, and writes them
 * back as 32-bit BMPs. Alongside that it keeps the process' two bitmap fonts and measures and
 * draws text with them. LoadBitmapFonts gives each font its compiled metric table and a blank BMP
 * of its strip's size. Textwidth, Textheight and DrawBitmapText then read each font's widths,
 * running offsets, top, bottom and space width. The glyph pixels come from a separate strip bitmap
 * passed in by the caller.
 */
#include "ADFont.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>

#include "ADFontMetrics.h"
#include "IGraphics.h"

// ---- ADBITMAP ----

namespace
{

// Little-endian read, the byte order of every BMP header field; p needs two readable bytes.
uint16_t U16(const unsigned char* p)
{
  return (uint16_t)(p[0] | p[1] << 8);
}

// Little-endian 32-bit read; p needs four readable bytes.
uint32_t U32(const unsigned char* p)
{
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Little-endian writes, the inverse of U16 and U32.
void Put16(unsigned char* p, uint16_t v)
{
  p[0] = (unsigned char)v;
  p[1] = (unsigned char)(v >> 8);
}

void Put32(unsigned char* p, uint32_t v)
{
  for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(v >> (8 * i));
}

// Size of the BMP file header ("BM", file size, reserved, pixel offset) that comes before the info
// header at offset 14.
constexpr size_t kFileHeader = 14;
// Largest edge load accepts: 16384 x 16384 x 4 bytes is 2^30, so the pixel byte count still fits a
// 32-bit size_t.
constexpr int kMaxEdge = 16384;

// A 32-bit BMP of w x h pixels with 54-byte headers, as bytes.
std::vector<unsigned char> MakeBMP(int w, int h, const uint32_t* topDownPixels)
{
  // Example: the 430 x 8 strip gives 13760 pixel bytes and a 13814-byte file. The fields are the
  // file size at 2, the pixel offset 54 at 10, the 40-byte info header at 14, width and a positive
  // (bottom-up) height at 18 and 22, one plane, 32 bits per pixel, and the image size at 34.
  const size_t bytes = (size_t)w * h * 4;
  // Zero-filled, so the compression field and the colour count stay 0, and a null pixel pointer
  // gives an all-zero image.
  std::vector<unsigned char> b(54 + bytes, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(&b[2], (uint32_t)b.size());
  Put32(&b[10], 54);
  Put32(&b[14], 40);
  Put32(&b[18], (uint32_t)w);
  Put32(&b[22], (uint32_t)h);
  Put16(&b[26], 1);
  Put16(&b[28], 32);
  Put32(&b[34], (uint32_t)bytes);
  // BMP rows run bottom-up.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      Put32(&b[54 + ((size_t)(h - 1 - y) * w + x) * 4], topDownPixels ? topDownPixels[(size_t)y * w + x] : 0u);
  return b;
}

}  // namespace

// destroy runs first, so a bad_alloc from assign leaves the bitmap empty and invalid; load catches
// that case.
void ADBITMAP::create(int w, int h)
{
  destroy();
  width = std::max(1, w);
  height = std::max(1, h);
  pixels.assign((size_t)width * height, 0u);
  valid = true;
}

// shrink_to_fit releases the memory itself, not just the contents.
void ADBITMAP::destroy()
{
  pixels.clear();
  pixels.shrink_to_fit();
  width = height = 0;
  valid = false;
}

int ADBITMAP::load(const void* data, size_t size)
{
  // Sizes 1 to 13 are refused before any byte is read; size 0 (length unknown) goes on with no
  // length tests at all.
  if (size >= 1 && size <= 13) return 1;
  const unsigned char* d = static_cast<const unsigned char*>(data);
  if (!d || d[0] != 'B' || d[1] != 'M') return 2;
  // The 4-byte info-header size at offset 14 has to be present.
  if (size && size < kFileHeader + 4) return 3;
  const uint32_t infoSize = U32(d + 14);
  if (size && size < kFileHeader + infoSize) return 3;
  // Only the Windows info headers carry what we read.
  if (infoSize < 40) return 5;
  // Fields read: pixel offset (10), width (18), signed height (22; negative means rows run
  // top-down), bits per pixel (28) and colours used (46).
  const uint32_t offBits = U32(d + 10);
  const int32_t w = (int32_t)U32(d + 18);
  const int32_t hRaw = (int32_t)U32(d + 22);
  const int bpp = U16(d + 28);
  uint32_t colours = U32(d + 46);
  // INT32_MIN is refused because std::abs of it overflows.
  if (w <= 0 || hRaw == 0 || hRaw == std::numeric_limits<int32_t>::min() || w > kMaxEdge || std::abs(hRaw) > kMaxEdge)
    return 5;
  const bool topDown = hRaw < 0;
  const int h = std::abs(hRaw);
  // Rows are padded to 4 bytes. For example, 3 pixels at 24 bpp need 72 bits, which becomes 12
  // bytes; 10 pixels at 1 bpp become 4 bytes.
  const size_t stride = (((size_t)w * bpp + 31) / 32) * 4;
  const size_t need = stride * h;
  if (bpp == 32 && size && (offBits > size || size - offBits < (size_t)w * h * 4)) return 4;
  if (size && (offBits > size || size - offBits < need)) return 4;
  // The pixels may not start inside the headers.
  if (size && offBits < kFileHeader + infoSize) return 5;

  try
  {
    create(w, h);
  }
  catch (const std::bad_alloc&)
  {
    destroy();
    return -2;
  }
  // Palette entries are 4 bytes (B, G, R, reserved) and are copied whole as pixels, so the
  // reserved byte becomes alpha.
  const unsigned char* palette = d + kFileHeader + infoSize;
  if (bpp <= 8)
  {
    // For 1, 4 or 8 bpp this is 2, 16 or 256. A count of 0 or more than that means a full palette.
    const uint32_t maxColours = 1u << bpp;
    if (colours == 0 || colours > maxColours) colours = maxColours;
    // The palette lies between the headers and the pixels.
    if (offBits >= kFileHeader + infoSize) colours = std::min<uint32_t>(colours, (offBits - kFileHeader - infoSize) / 4);
  }
  const unsigned char* bits = d + offBits;
  // Rows are copied in file order; a bottom-up file ends up with its bottom row first until flipv
  // at the end.
  for (int y = 0; y < h; ++y)
  {
    const unsigned char* row = bits + stride * y;
    uint32_t* out = &pixels[(size_t)y * width];
    switch (bpp)
    {
      case 1:
      case 4:
      case 8:
        for (int x = 0; x < w; ++x)
        {
          const size_t bit = (size_t)x * bpp;
          // The leftmost pixel sits in the high bits. Example: at 4 bpp, x = 3 is bit 12, which is
          // byte 1 shifted by 8 - 4 - 4 = 0, so the low nibble.
          const unsigned idx = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
          // Indices past the palette give 0.
          out[x] = idx < colours ? U32(palette + idx * 4) : 0u;
        }
        break;
      case 24:
        for (int x = 0; x < w; ++x)
          out[x] = (uint32_t)row[x * 3] | (uint32_t)row[x * 3 + 1] << 8 | (uint32_t)row[x * 3 + 2] << 16;
        break;
      case 32:
        for (int x = 0; x < w; ++x) out[x] = U32(row + (size_t)x * 4);
        break;
      default:
        break;  // other depths stay empty
    }
  }
  // Afterwards row 0 is always the top row.
  if (!topDown) flipv();
  // An unsupported depth also returns 0, with a valid all-zero image.
  return 0;
}

// Reads the whole file into memory, then applies the in-memory checks with its real length.
int ADBITMAP::load(const char* path)
{
  if (!path) return -1;
  std::ifstream f(path, std::ios::binary);
  if (!f) return -1;
  std::vector<unsigned char> bytes;
  try
  {
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  catch (const std::bad_alloc&)
  {
    return -2;
  }
  if (bytes.empty()) return 1;  // nothing to read is a short file, not "size unknown"
  return load(bytes.data(), bytes.size());
}

bool ADBITMAP::store(const char* path) const
{
  if (!path || !valid) return false;
  // Written bottom-up as BMP readers expect, so load() gives the image back.
  const std::vector<unsigned char> b = MakeBMP(width, height, pixels.data());
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  // The file is closed even after a short write; a failing fclose (a late flush) also gives false.
  const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  return std::fclose(f) == 0 && ok;
}

// Swaps row y with row height-1-y. With height 5, rows 0 and 4 swap, then 1 and 3, and the middle
// row stays.
void ADBITMAP::flipv()
{
  for (int y = 0; y < height / 2; ++y)
    std::swap_ranges(pixels.begin() + (ptrdiff_t)y * width, pixels.begin() + (ptrdiff_t)(y + 1) * width,
                     pixels.begin() + (ptrdiff_t)(height - 1 - y) * width);
}

// One table per byte value, applied to all four channels including alpha: trunc(255 * (v/255)^g).
// With g = 1.6, 128 becomes 84, while 0 and 255 stay put.
void ADBITMAP::gamma(double g)
{
  uint8_t lut[256];
  for (int v = 0; v < 256; ++v) lut[v] = (uint8_t)std::clamp(std::trunc(255.0 * std::pow(v / 255.0, g)), 0.0, 255.0);
  for (uint32_t& p : pixels)
    p = (uint32_t)lut[p & 0xff] | (uint32_t)lut[(p >> 8) & 0xff] << 8 | (uint32_t)lut[(p >> 16) & 0xff] << 16 |
        (uint32_t)lut[p >> 24] << 24;
}

// Copies blue into alpha and leaves the colour as it was.
void ADBITMAP::toalpha()
{
  for (uint32_t& p : pixels) p = (p & 0x00ffffffu) | (p & 0xffu) << 24;
}

void ADBITMAP::_and(uint32_t m)
{
  for (uint32_t& p : pixels) p &= m;
}

void ADBITMAP::_xor(uint32_t m)
{
  for (uint32_t& p : pixels) p ^= m;
}

// Clears the colour and keeps alpha.
void ADBITMAP::zero()
{
  for (uint32_t& p : pixels) p &= 0xff000000u;
}

// Any non-black colour becomes white with its alpha kept; pure black becomes 0, alpha included.
void ADBITMAP::blackwhite()
{
  for (uint32_t& p : pixels) p = (p & 0x00ffffffu) ? (p & 0xff000000u) | 0x00ffffffu : 0u;
}

// Grey from the bitwise OR of B, G and R. Example: 0x20, 0x10 and 0x01 give 0x31.
void ADBITMAP::greyor()
{
  for (uint32_t& p : pixels)
  {
    const uint32_t v = (p | p >> 8 | p >> 16) & 0xff;
    p = (p & 0xff000000u) | v | v << 8 | v << 16;
  }
}

// Grey from the truncated plain mean. Example: (10 + 20 + 31) / 3 = 20.
void ADBITMAP::greyscale()
{
  for (uint32_t& p : pixels)
  {
    const uint32_t v = ((p & 0xff) + ((p >> 8) & 0xff) + ((p >> 16) & 0xff)) / 3;
    p = (p & 0xff000000u) | v | v << 8 | v << 16;
  }
}

// Alpha becomes 255 when the colour shares a bit with m's low 24 bits, otherwise 0; m's top byte
// is ignored.
void ADBITMAP::mask(uint32_t m)
{
  for (uint32_t& p : pixels) p = (p & 0x00ffffffu) | ((p & m & 0x00ffffffu) ? 0xff000000u : 0u);
}

// ---- ADFONT ----

ADFONT fontBmMini6;
ADFONT fontArial10;

// Offsets are the running sums of the widths. Example: widths 2, 4, 6 give offsets 0, 2, 6, and
// the largest strip (531) fits int16_t.
void ADFONT::load(const unsigned char* metrics, const unsigned char* image)
{
  // Every plug-in construction loads the process' fonts again, possibly
  // while another instance's editor draws with them: the metrics are only
  // written when they change, so a reload of the same font writes nothing
  // that drawing reads (the decoded image is never drawn).
  if (image)
  {
    // Size 0 skips every length test, so the image must be a whole, well-formed BMP.
    bitmap.load(image, 0);
    bitmap.gamma(1.6);
    bitmap.toalpha();
    // The font's height follows the decoded image, which is why getters return a blank BMP of each
    // strip's own height.
    if (height != bitmap.height) height = bitmap.height;
  }
  if (!metrics) return;
  // Only the 94 width bytes are compared; offsets are rebuilt only when those change.
  if (std::memcmp(widths, metrics, kADFontGlyphs) != 0)
  {
    std::memcpy(widths, metrics, kADFontGlyphs);
    int x = 0;
    for (int i = 0; i < kADFontGlyphs; ++i)
    {
      offsets[i] = (int16_t)x;
      x += widths[i];
    }
  }
  if (top != metrics[94]) top = metrics[94];
  if (bottom != metrics[95]) bottom = metrics[95];
  if (spaceWidth != metrics[96]) spaceWidth = metrics[96];
}

int ADFONT::advance(unsigned char c) const
{
  if (c == ' ') return spaceWidth;
  if (c < '!' || c > '~') c = '?';
  return widths[c - 33];
}

namespace
{
// Each blank image is built once, on first call, and lives as long as the process. Any size other
// than the BmMini6 strip returns the Arial10 image. Sizes: 430 x 8 gives 13814 bytes, 531 x 14
// gives 29790.
const std::vector<unsigned char>& FallbackImage(int w, int h)
{
  // Nothing draws the font's own image (the editor draws from its strips);
  // a blank image of the strip's size keeps the metrics and the image in step.
  static const std::vector<unsigned char> bm = MakeBMP(adfont::StripWidth(adfont::kBmMini6), adfont::kBmMini6Height,
                                                       nullptr);
  static const std::vector<unsigned char> ar = MakeBMP(adfont::StripWidth(adfont::kArial10), adfont::kArial10Height,
                                                       nullptr);
  return h == adfont::kBmMini6Height && w == adfont::StripWidth(adfont::kBmMini6) ? bm : ar;
}
}  // namespace

const unsigned char* getbmmini6x()
{
  return adfont::kBmMini6.data();
}

const unsigned char* getbmmini6b()
{
  return FallbackImage(adfont::StripWidth(adfont::kBmMini6), adfont::kBmMini6Height).data();
}

const unsigned char* getarial10x()
{
  return adfont::kArial10.data();
}

const unsigned char* getarial10b()
{
  return FallbackImage(adfont::StripWidth(adfont::kArial10), adfont::kArial10Height).data();
}

// Each font gets its metrics and then its image; calling it again rewrites only what changed.
void LoadBitmapFonts()
{
  fontBmMini6.load(getbmmini6x(), getbmmini6b());
  fontArial10.load(getarial10x(), getarial10b());
}

// ---- drawing ----

int Textwidth(const char* text, const ADFONT* font)
{
  // The sum of advances. Example: "A1" in BmMini6 is 5 + 5 = 10. A null text or font gives 0.
  if (!text || !font) return 0;
  int w = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) w += font->advance(*p);
  return w;
}

int Textheight(const ADFONT* font)
{
  // 8 for BmMini6 and 14 for Arial10, from their tables' top 0 and bottom 8 or 14.
  return font ? font->bottom - font->top : 0;
}

bool DrawBitmapText(IGraphics* g, IBitmap* strip, const ADFONT* font, const textflags& flags, const IColor*,
                    const IRECT* rect, const char* text)
{
  // Missing input draws nothing and still counts as success.
  if (!text || !*text || !g || !strip || !font || !rect) return true;
  const int width = Textwidth(text, font);
  const int height = Textheight(font);
  int left = rect->L, top = rect->T, right, bottom;
  // With natural placement the right edge is the text's own width, so every glyph fits and the
  // rectangle's right and bottom edges are ignored.
  if (flags.natural & 2)
  {
    right = rect->L + width;
    bottom = rect->T + height;
  }
  else
  {
    right = rect->R;
    // Centring only applies when the text is smaller. Example: a 40-wide rectangle with 10-wide
    // text starts at L + 15.
    if (flags.centreH == 1 && width < rect->R - rect->L) left = rect->L + (rect->R - rect->L - width) / 2;
    if (flags.centreV == 1 && height < rect->B - rect->T) top = rect->T + (rect->B - rect->T - height) / 2;
    // Glyph height is cut at the rectangle's bottom edge.
    bottom = std::min(rect->B, top + height);
  }
  int x = left;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
  {
    unsigned char c = *p;
    if (c == ' ')
    {
      x += font->spaceWidth;
      // A space that reaches the right edge stops the drawing.
      if (x >= right) break;
      continue;
    }
    if (c < '!' || c > '~') c = '?';
    const int w = font->widths[c - 33];
    // Drawing stops at the first glyph that does not fit whole, spacing column included, so no
    // glyph is ever cut.
    if (x + w - 1 >= right) break;
    // A 1-wide glyph is only its spacing column, so nothing is drawn for it.
    if (w > 1 && bottom > top)
    {
      // The destination is w-1 columns wide, leaving the spacing column out; the glyph's strip
      // offset is passed as the source position.
      IRECT dst(x, top, x + w - 1, bottom);
      g->DrawBitmap(strip, &dst, font->offsets[c - 33], 0, nullptr);
    }
    x += w;
  }
  return true;
}
