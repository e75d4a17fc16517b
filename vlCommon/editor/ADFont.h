#pragma once
// Bitmap fonts: the editors draw their small texts (readouts, meter labels,
// the info line) glyph by glyph from a font strip holding the 94 printable
// characters "!" to "~" side by side.
//
// ADFONT holds a font's metrics from a 128-byte table: bytes 0..93 the
// advance widths of codes 33..126, byte 94 top, 95 bottom, 96 the space
// width. Glyph i sits in the strip at the running sum of the widths before
// it; its last column is spacing and is never drawn.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "IGraphicsStructs.h"

class IGraphics;

// A 32-bit image (B, G, R, A from the lowest byte up) read from a Windows BMP.
class ADBITMAP
{
public:
  ADBITMAP() = default;
  explicit ADBITMAP(const char* path) { load(path); }
  ADBITMAP(const void* data, size_t size) { load(data, size); }
  ADBITMAP(int w, int h) { create(w, h); }

  // Sizes below 1 become 1.
  void create(int w, int h);
  // A BMP held in memory; size 0 = unknown (no length tests). 0 on success;
  // 1 size 1..13, 2 not "BM", 3 shorter than its headers, 4 too few pixel
  // bytes (any depth), 5 a header that makes no sense (size, offset).
  int load(const void* data, size_t size);
  // 0, or -1 when the file cannot be read, -2 when memory runs out.
  int load(const char* path);
  // A 32-bit BMP with 54-byte headers. False when it cannot be written.
  bool store(const char* path) const;
  void flipv();
  void gamma(double g);
  void toalpha();
  void _and(uint32_t m);
  void _xor(uint32_t m);
  void zero();
  void blackwhite();
  void greyor();
  void greyscale();
  void mask(uint32_t m);
  void destroy();

  uint32_t pixel(int x, int y) const { return pixels[(size_t)y * width + x]; }

  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  bool valid = false;
};

// Placement of a text in its rectangle: centre horizontally, centre
// vertically, and with bit 2 of `natural` set, natural size from the
// rectangle's top-left corner (the other two ignored).
struct textflags
{
  uint8_t centreH = 0;
  uint8_t centreV = 0;
  uint8_t natural = 0;
};

constexpr int kADFontGlyphs = 94;  // "!" .. "~"

class ADFONT
{
public:
  ADFONT() = default;
  ADFONT(const unsigned char* metrics, const unsigned char* image) { load(metrics, image); }

  // Metrics from the 128-byte table and the font's own BMP image.
  void load(const unsigned char* metrics, const unsigned char* image);

  // Advance of one byte: its glyph's width, the space width, or the width
  // of "?" for anything outside "!" .. "~".
  int advance(unsigned char c) const;

  ADBITMAP bitmap;
  int16_t offsets[kADFontGlyphs] = {};
  uint8_t widths[kADFontGlyphs] = {};
  int height = 0;
  int spaceWidth = 0;
  int top = 0;
  int bottom = 0;
};

// The process' two fonts; every plug-in constructor (re)loads them (the
// plug-in factory serialises constructions); read-only afterwards.
extern ADFONT fontBmMini6;   // 8 rows, strip 430 x 8
extern ADFONT fontArial10;   // 14 rows, strip 531 x 14

// The metric tables (128 bytes) and the compiled-in BMP images of the fonts.
const unsigned char* getbmmini6x();
const unsigned char* getbmmini6b();
const unsigned char* getarial10x();
const unsigned char* getarial10b();
// Loads both fonts from the tables above.
void LoadBitmapFonts();

// Draws text from the strip into rect, placed by flags; bytes outside
// "!" .. "~" draw as "?". The colour is not used (strips carry their own).
// Always true.
bool DrawBitmapText(IGraphics* g, IBitmap* strip, const ADFONT* font, const textflags& flags, const IColor* color,
                    const IRECT* rect, const char* text);
int Textwidth(const char* text, const ADFONT* font);
int Textheight(const ADFONT* font);
