// Our small imaging layer: 32-bit memory bitmaps, blits with blending,
// scaling, rotation, fills, lines, arcs and circles, and PNG/JPEG files.
//
// Pixel layout (the only one used anywhere in the editor):
//   one 32-bit value per pixel, non-premultiplied ("straight") alpha,
//   A in bits 0..7, R in bits 8..15, G in bits 16..23, B in bits 24..31.
//   In memory on a little-endian machine the bytes of a pixel are A, R, G, B.
//   Rows run top to bottom; pixel (x, y) is bits[y * rowSpan + x].
//
// Blend formulas (per channel, values 0..255), with the weight w (0..1)
// quantised to f = round(w * 256) and, with LICE_BLIT_USE_ALPHA, scaled by
// the source alpha: f = f * (sA + sA / 128) / 256 (so sA 255 counts as 1):
//   copy:  d + round((s - d) * f / 256)                 (R, G, B)
//          alpha: with USE_ALPHA source-over, d + round((255 - d) * f / 256);
//          without, like the colours
//   add:   min(255, d + round(s * f / 256))             (all four channels)
//   dodge: d + round((dodge(d, s) - d) * f / 256)       (all four channels)
//          dodge(d, s) = 0 when d = 0, else min(255, d * 255 / (255 - s)),
//          255 when s = 255 and d > 0 (the usual colour dodge).
//   round(x) here is floor(x + 0.5).
//
// Angles of rotated blits and arcs are radians; 0 points up and positive
// angles turn clockwise on the screen (y grows downwards).
#pragma once

#include <cstdint>
#include <vector>

typedef uint32_t LICE_pixel;

constexpr LICE_pixel LICE_RGBA(unsigned r, unsigned g, unsigned b, unsigned a) {
  return (a & 0xFFu) | ((r & 0xFFu) << 8) | ((g & 0xFFu) << 16) | ((b & 0xFFu) << 24);
}
constexpr unsigned LICE_GETA(LICE_pixel p) { return p & 0xFFu; }
constexpr unsigned LICE_GETR(LICE_pixel p) { return (p >> 8) & 0xFFu; }
constexpr unsigned LICE_GETG(LICE_pixel p) { return (p >> 16) & 0xFFu; }
constexpr unsigned LICE_GETB(LICE_pixel p) { return (p >> 24) & 0xFFu; }
// Masks of the channels inside a pixel value.
constexpr LICE_pixel LICE_MASK_A = 0x000000FFu;
constexpr LICE_pixel LICE_MASK_RGB = 0xFFFFFF00u;

enum {
  LICE_BLIT_MODE_COPY = 0,
  LICE_BLIT_MODE_ADD = 1,
  LICE_BLIT_MODE_DODGE = 2,
  LICE_BLIT_MODE_MASK = 0xFF,
  LICE_BLIT_FILTER_BILINEAR = 0x100,
  LICE_BLIT_USE_ALPHA = 0x10000,
};

// Largest bitmap edge and pixel count we allocate; bigger requests (a
// damaged image header, say) fail instead of exhausting memory.
constexpr int LICE_MAX_DIM = 16384;
constexpr long long LICE_MAX_PIXELS = 64LL * 1024 * 1024;

class LICE_IBitmap {
public:
  virtual ~LICE_IBitmap() = default;
  virtual LICE_pixel* getBits() = 0;
  virtual const LICE_pixel* getBits() const = 0;
  virtual int getWidth() const = 0;
  virtual int getHeight() const = 0;
  // Pixels from the start of one row to the start of the next.
  virtual int getRowSpan() const = 0;
  // New size, contents undefined; false (bitmap unchanged) for a size that
  // is negative or too large.
  virtual bool resize(int w, int h) = 0;
};

class LICE_MemBitmap : public LICE_IBitmap {
public:
  LICE_MemBitmap(int w = 0, int h = 0) { resize(w, h); }
  LICE_pixel* getBits() override { return mPixels.empty() ? nullptr : mPixels.data(); }
  const LICE_pixel* getBits() const override { return mPixels.empty() ? nullptr : mPixels.data(); }
  int getWidth() const override { return mW; }
  int getHeight() const override { return mH; }
  int getRowSpan() const override { return mW; }
  bool resize(int w, int h) override;

private:
  std::vector<LICE_pixel> mPixels;
  int mW = 0, mH = 0;
};

// The editor's back buffer: rows are exactly as long as the bitmap is wide,
// so the window layer can hand the memory to the screen as it is.
class LICE_SysBitmap : public LICE_MemBitmap {
public:
  LICE_SysBitmap(int w = 0, int h = 0) : LICE_MemBitmap(w, h) {}
};

// Copies srcw x srch pixels from (srcx, srcy) of src to (dstx, dsty) of
// dest, clipped to both bitmaps. Bilinear filtering has no effect here.
void LICE_Blit(LICE_IBitmap* dest, const LICE_IBitmap* src, int dstx, int dsty, int srcx, int srcy,
               int srcw, int srch, float alpha, int mode);

// Scales the source rectangle into the destination rectangle (pixel centres
// mapped onto pixel centres); nearest pixel, or bilinear with
// LICE_BLIT_FILTER_BILINEAR. Samples never read outside the source
// rectangle (edges are repeated); clipped to the destination bitmap.
void LICE_ScaledBlit(LICE_IBitmap* dest, const LICE_IBitmap* src, int dstx, int dsty, int dstw, int dsth,
                     float srcx, float srcy, float srcw, float srch, float alpha, int mode);

// Like LICE_ScaledBlit, with the source turned by `angle` (radians,
// clockwise) about the centre of the destination rectangle moved by
// (rotxcent, rotycent) pixels. A destination pixel is written only when
// its source position lies inside the source bitmap, and, with
// cliptosourcerect, inside the source rectangle.
void LICE_RotatedBlit(LICE_IBitmap* dest, const LICE_IBitmap* src, int dstx, int dsty, int dstw, int dsth,
                      float srcx, float srcy, float srcw, float srch, float angle, bool cliptosourcerect,
                      float alpha, int mode, float rotxcent = 0.f, float rotycent = 0.f);

// Makes dest a pixel-exact copy of src, resizing dest.
void LICE_Copy(LICE_IBitmap* dest, const LICE_IBitmap* src);

// Every pixel of the rectangle becomes (pixel & mask) | orbits.
void LICE_ClearRect(LICE_IBitmap* dest, int x, int y, int w, int h, LICE_pixel mask = 0, LICE_pixel orbits = 0);

void LICE_FillRect(LICE_IBitmap* dest, int x, int y, int w, int h, LICE_pixel color, float alpha, int mode);

// Bresenham line including both ends; with aa a Wu line whose pixels carry
// their coverage as extra weight.
void LICE_Line(LICE_IBitmap* dest, int x1, int y1, int x2, int y2, LICE_pixel color, float alpha, int mode,
               bool aa);

// Outline of radius r about (cx, cy) (pixel (x, y) sits at coordinates x, y):
// without aa the pixels whose distance from the centre lies within half a
// pixel of r, with aa every pixel within one pixel, weighted by
// 1 - |distance - r|. The arc keeps the pixels whose angle lies between
// minAngle and maxAngle (radians, 0 up, clockwise).
void LICE_Circle(LICE_IBitmap* dest, float cx, float cy, float r, LICE_pixel color, float alpha, int mode,
                 bool aa);
void LICE_Arc(LICE_IBitmap* dest, float cx, float cy, float r, float minAngle, float maxAngle, LICE_pixel color,
              float alpha, int mode, bool aa);

void LICE_PutPixel(LICE_IBitmap* dest, int x, int y, LICE_pixel color, float alpha, int mode);
// 0 outside the bitmap.
LICE_pixel LICE_GetPixel(const LICE_IBitmap* src, int x, int y);

// Each channel c of the rectangle becomes clamp(c * scale + add, 0, 255),
// adds in channel units (0..255).
void LICE_MultiplyAddRect(LICE_IBitmap* dest, int x, int y, int w, int h, float rsc, float gsc, float bsc,
                          float asc, float radd, float gadd, float badd, float aadd);

// Image files. Each loader decodes into bmp when given (and returns it), or
// into a new LICE_MemBitmap; on any failure (missing file, damaged or
// truncated data, unsupported format, oversized image) it returns null and
// leaves bmp as it was. Decoding errors never end the process.
LICE_IBitmap* LICE_LoadPNG(const char* filename, LICE_IBitmap* bmp = nullptr);
// A PNG whose pixels are decoded when first used: the size comes from the
// file's header now (null when the header does not read), the pixels at the
// first getBits (fully transparent when the rest of the file is damaged).
// Decoding is thread safe.
LICE_IBitmap* LICE_LoadPNGDeferred(const char* filename);
LICE_IBitmap* LICE_LoadJPG(const char* filename, LICE_IBitmap* bmp = nullptr);
// By the extension "png" or "jpg"/"jpeg" (any letter case); null for others.
LICE_IBitmap* LICE_LoadImage(const char* filename, LICE_IBitmap* bmp = nullptr);
// Writes 8-bit RGBA (or RGB without alpha); false on failure.
bool LICE_WritePNG(const char* filename, const LICE_IBitmap* bmp, bool wantAlpha = true);

// Loads an image from a resource folder by its base name only: the last
// path component of name without its extension, plus the lower-cased
// extension, which must be "png" or "jpg". "../img/knob.PNG" is read as
// <folder>/knob.png, so a name never reaches outside the folder. Null when
// the name is unusable or the file cannot be decoded.
LICE_IBitmap* LICE_LoadImageFromFolder(const char* folder, const char* name);
