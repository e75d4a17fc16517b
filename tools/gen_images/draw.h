#pragma once
// Shared drawing helpers of the image generator: canvases (cairo image
// surfaces written as straight-alpha PNG), film strips, FreeType faces found
// through fontconfig, glyph masks, and the registry of image sets.

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gen
{

struct RGBA
{
  double r = 0, g = 0, b = 0, a = 1;
};

// A transparent w x h image with a cairo context on it.
class Canvas
{
public:
  Canvas(int w, int h);
  Canvas(Canvas&& other) noexcept;
  Canvas& operator=(Canvas&& other) noexcept;
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  ~Canvas();

  int W() const { return mW; }
  int H() const { return mH; }
  cairo_t* cr() const { return mCr; }
  cairo_surface_t* surface() const { return mSurface; }

  // Straight (non-premultiplied) pixel access; flushes/marks the surface.
  void SetPixel(int x, int y, RGBA c);
  RGBA GetPixel(int x, int y) const;
  // Draws another canvas at (x, y), source over.
  void Paste(const Canvas& src, int x, int y);
  // RGBA, straight alpha, 8 bits per channel, through libpng.
  bool WritePNG(const std::string& path) const;

private:
  int mW, mH;
  cairo_surface_t* mSurface;
  cairo_t* mCr;
};

// n frames of w x h stacked top to bottom; draw(cr, frame) runs with the
// origin at the frame's top-left corner and a clip to the frame.
Canvas FilmStrip(int w, int h, int n, const std::function<void(cairo_t*, int frame)>& draw);

void SetColor(cairo_t* cr, RGBA c);
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r);

// A FreeType face for a fontconfig pattern ("Liberation Sans",
// "Liberation Sans:bold"); faces live until the tool exits. Throws when no
// font file matches.
FT_Face Face(const std::string& pattern);
// Sets the cairo context's font to the face at a pixel size.
void SetFont(cairo_t* cr, FT_Face face, double pixelSize);

// An 8-bit coverage mask of one glyph; left/top place it relative to the pen
// position on the baseline (top: rows above the baseline).
struct GlyphMask
{
  int w = 0, h = 0, left = 0, top = 0, advance = 0;
  std::vector<uint8_t> a;
  uint8_t at(int x, int y) const { return a[(size_t)y * w + x]; }
};
// Renders a character at a pixel size, squeezed horizontally by xScale.
// mono renders without anti-aliasing.
GlyphMask RenderGlyph(FT_Face face, unsigned code, double pixelSize, double xScale = 1.0, bool mono = false);

// What one run of the tool writes: the files listed on the command line, or
// every file of the set when none is listed.
class Output
{
public:
  Output(std::string dir, std::vector<std::string> wanted);
  bool Wanted(const std::string& file) const;
  // Writes the canvas when the file is wanted; false on a write error.
  bool Write(const std::string& file, const Canvas& canvas);
  // Files asked for that the set never wrote.
  std::vector<std::string> Missing() const;
  bool Failed() const { return mFailed; }

private:
  std::string mDir;
  std::vector<std::string> mWanted, mWritten;
  bool mFailed = false;
};

using SetFunction = void (*)(Output& out);

// Registers an image set under its name; use GEN_IMAGE_SET at file scope.
struct SetRegistration
{
  SetRegistration(const char* name, SetFunction draw);
};
const std::vector<std::pair<std::string, SetFunction>>& Sets();

}  // namespace gen

#define GEN_IMAGE_SET_CAT2(a, b) a##b
#define GEN_IMAGE_SET_CAT(a, b) GEN_IMAGE_SET_CAT2(a, b)
#define GEN_IMAGE_SET(name, function) \
  static const gen::SetRegistration GEN_IMAGE_SET_CAT(gen_image_set_, __LINE__)(name, function)
