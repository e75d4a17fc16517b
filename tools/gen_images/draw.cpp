/*
 * Wraps a cairo ARGB32 image surface and its drawing context in a movable Canvas, and converts
 * between straight RGBA doubles and cairo's premultiplied 32-bit pixels both for single-pixel
 * access and when writing a PNG through libpng's simplified API. FilmStrip stacks frames drawn by
 * a callback into one tall canvas. Fonts come from fontconfig and FreeType: faces and their cairo
 * wrappers are cached for the life of the program, and RenderGlyph turns one character into a
 * coverage mask. Output writes only the files asked for and records which were written, and
 * SetRegistration objects add named drawing functions to a static registry that Sets returns.
 */
#include "draw.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>

namespace gen
{

// Sizes are clamped to at least 1, so zero or negative sizes make a 1-pixel-wide or 1-pixel-tall
// surface.
Canvas::Canvas(int w, int h) : mW(std::max(1, w)), mH(std::max(1, h))
{
  mSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, mW, mH);
  mCr = cairo_create(mSurface);
}

// The moved-from canvas keeps null handles, so its destructor frees nothing.
Canvas::Canvas(Canvas&& o) noexcept : mW(o.mW), mH(o.mH), mSurface(o.mSurface), mCr(o.mCr)
{
  o.mSurface = nullptr;
  o.mCr = nullptr;
}

// The swap hands this canvas's old surface to o, which frees it when it is destroyed.
Canvas& Canvas::operator=(Canvas&& o) noexcept
{
  std::swap(mW, o.mW);
  std::swap(mH, o.mH);
  std::swap(mSurface, o.mSurface);
  std::swap(mCr, o.mCr);
  return *this;
}

Canvas::~Canvas()
{
  if (mCr) cairo_destroy(mCr);
  if (mSurface) cairo_surface_destroy(mSurface);
}

static inline uint32_t* Row(cairo_surface_t* s, int y)
{
  // Rows are addressed by cairo's stride, which can be larger than 4 * width.
  return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) + (size_t)y * cairo_image_surface_get_stride(s));
}

static inline int To8(double v)
{
  // Clamps to 0 to 1 and rounds: 0.5 gives 128.
  return (int)std::lround(std::clamp(v, 0.0, 1.0) * 255.0);
}

void Canvas::SetPixel(int x, int y, RGBA c)
{
  if (x < 0 || y < 0 || x >= mW || y >= mH) return;
  // Flushing before the direct write and marking the surface dirty after it keep cairo's view of
  // the pixels consistent. Colour is premultiplied: r = 1.0 with a = 0.5 gives a = 128 and r =
  // (255*128 + 127) / 255 = 128.
  cairo_surface_flush(mSurface);
  const int a = To8(c.a);
  auto pm = [a](double v) { return (To8(v) * a + 127) / 255; };
  Row(mSurface, y)[x] = (uint32_t)a << 24 | (uint32_t)pm(c.r) << 16 | (uint32_t)pm(c.g) << 8 | (uint32_t)pm(c.b);
  cairo_surface_mark_dirty(mSurface);
}

RGBA Canvas::GetPixel(int x, int y) const
{
  // Pixels outside the canvas and fully transparent pixels read as all zero. Other channels are
  // divided by alpha and capped, so a stored 128 at alpha 128 reads as 1.0.
  if (x < 0 || y < 0 || x >= mW || y >= mH) return {0, 0, 0, 0};
  cairo_surface_flush(mSurface);
  const uint32_t p = Row(mSurface, y)[x];
  const int a = p >> 24;
  if (a == 0) return {0, 0, 0, 0};
  auto un = [a](uint32_t v) { return std::min(255.0, (double)(v & 0xff) * 255.0 / a) / 255.0; };
  return {un(p >> 16), un(p >> 8), un(p), a / 255.0};
}

void Canvas::Paste(const Canvas& src, int x, int y)
{
  cairo_save(mCr);
  // The source is placed with its top-left corner at (x, y); save and restore keep it from
  // remaining this context's source.
  cairo_set_source_surface(mCr, src.surface(), x, y);
  cairo_paint(mCr);
  cairo_restore(mCr);
}

bool Canvas::WritePNG(const std::string& path) const
{
  cairo_surface_flush(mSurface);
  std::vector<uint8_t> rgba((size_t)mW * mH * 4);
  for (int y = 0; y < mH; ++y)
  {
    const uint32_t* row = Row(mSurface, y);
    for (int x = 0; x < mW; ++x)
    {
      const uint32_t p = row[x];
      const unsigned a = p >> 24;
      uint8_t* o = &rgba[((size_t)y * mW + x) * 4];
      // Un-premultiplies with rounding: v = 64 at a = 128 gives (16320 + 64) / 128 = 128. Alpha 0
      // gives 0.
      auto un = [a](uint32_t v) { return (uint8_t)(a ? std::min(255u, ((v & 0xff) * 255u + a / 2) / a) : 0); };
      o[0] = un(p >> 16);
      o[1] = un(p >> 8);
      o[2] = un(p);
      o[3] = (uint8_t)a;
    }
  }
  // libpng's simplified API needs a zeroed struct with its version set. Stride 0 means tightly
  // packed rows.
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = (png_uint_32)mW;
  img.height = (png_uint_32)mH;
  img.format = PNG_FORMAT_RGBA;
  const bool ok = png_image_write_to_file(&img, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
  png_image_free(&img);
  return ok;
}

Canvas FilmStrip(int w, int h, int n, const std::function<void(cairo_t*, int frame)>& draw)
{
  // Frame i is drawn with its origin moved to y = h*i and clipped to its cell, so with h = 40,
  // frame 2 covers y 80 to 119 and cannot spill into its neighbours.
  Canvas c(w, h * n);
  for (int i = 0; i < n; ++i)
  {
    cairo_save(c.cr());
    cairo_translate(c.cr(), 0, (double)h * i);
    cairo_rectangle(c.cr(), 0, 0, w, h);
    cairo_clip(c.cr());
    draw(c.cr(), i);
    cairo_restore(c.cr());
  }
  return c;
}

void SetColor(cairo_t* cr, RGBA c)
{
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
  // The radius is capped at half the width and height. The new sub-path keeps a line from the
  // current point out of the shape.
  r = std::min({r, w / 2, h / 2});
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

namespace
{
FT_Library Library()
{
  // FreeType is started on first use and never shut down; a failure throws.
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l)) throw std::runtime_error("FreeType does not start");
    return l;
  }();
  return lib;
}
}  // namespace

// Faces are cached by pattern for the life of the program. The substitutions fill in fontconfig's
// defaults before matching, and FC_INDEX picks a face inside a collection file, staying 0 if the
// match has none.
FT_Face Face(const std::string& pattern)
{
  static std::map<std::string, FT_Face> faces;
  auto it = faces.find(pattern);
  if (it != faces.end()) return it->second;
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str()));
  if (!pat) throw std::runtime_error("bad font pattern: " + pattern);
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  FcPattern* match = FcFontMatch(nullptr, pat, &res);
  FcPatternDestroy(pat);
  FcChar8* file = nullptr;
  int index = 0;
  if (!match || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch)
  {
    if (match) FcPatternDestroy(match);
    throw std::runtime_error("no font file for " + pattern);
  }
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  FT_Face face = nullptr;
  const FT_Error err = FT_New_Face(Library(), reinterpret_cast<const char*>(file), index, &face);
  FcPatternDestroy(match);
  if (err) throw std::runtime_error("cannot open the font for " + pattern);
  faces[pattern] = face;
  return face;
}

void SetFont(cairo_t* cr, FT_Face face, double pixelSize)
{
  // Each FreeType face gets one cairo font face, created on first use and kept.
  static std::map<FT_Face, cairo_font_face_t*> cairoFaces;
  cairo_font_face_t*& cf = cairoFaces[face];
  if (!cf) cf = cairo_ft_font_face_create_for_ft_face(face, 0);
  cairo_set_font_face(cr, cf);
  cairo_set_font_size(cr, pixelSize);
}

GlyphMask RenderGlyph(FT_Face face, unsigned code, double pixelSize, double xScale, bool mono)
{
  GlyphMask m;
  // Sizes are in 26.6 fixed point at 72 dpi, so 12.5 px becomes 800. The 16.16 x-scale maps 0.8 to
  // 52429.
  FT_Set_Char_Size(face, 0, (FT_F26Dot6)std::lround(pixelSize * 64.0), 72, 72);
  FT_Matrix mat{(FT_Fixed)std::lround(xScale * 65536.0), 0, 0, 0x10000};
  FT_Set_Transform(face, &mat, nullptr);
  const FT_Int32 flags = FT_LOAD_RENDER | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_LIGHT);
  const FT_Error err = FT_Load_Char(face, code, flags);
  // The transform is cleared before anything else, so the shared cached face is left unscaled even
  // when loading fails; a failed load returns an empty mask.
  FT_Set_Transform(face, nullptr, nullptr);
  if (err) return m;
  const FT_Bitmap& bm = face->glyph->bitmap;
  m.w = (int)bm.width;
  m.h = (int)bm.rows;
  m.left = face->glyph->bitmap_left;
  m.top = face->glyph->bitmap_top;
  // Rounds the 26.6 advance to whole pixels: 600 gives 632 >> 6 = 9.
  m.advance = (int)((face->glyph->advance.x + 32) >> 6);
  m.a.assign((size_t)m.w * m.h, 0);
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x)
    {
      const unsigned char* row = bm.buffer + (ptrdiff_t)y * bm.pitch;
      // Mono bitmaps pack 8 pixels per byte, most significant bit first, expanded to 0 or 255: x =
      // 10 reads byte 1 with mask 0x20.
      if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
        m.a[(size_t)y * m.w + x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      else
        m.a[(size_t)y * m.w + x] = row[x];
    }
  return m;
}

Output::Output(std::string dir, std::vector<std::string> wanted) : mDir(std::move(dir)), mWanted(std::move(wanted)) {}

bool Output::Wanted(const std::string& file) const
{
  // An empty wanted list means every file is wanted.
  return mWanted.empty() || std::find(mWanted.begin(), mWanted.end(), file) != mWanted.end();
}

bool Output::Write(const std::string& file, const Canvas& canvas)
{
  // A file nobody asked for counts as written without touching disk.
  if (!Wanted(file)) return true;
  if (!canvas.WritePNG(mDir + "/" + file))
  {
    mFailed = true;
    return false;
  }
  mWritten.push_back(file);
  return true;
}

// Lists wanted files that were never written, whether they were never drawn or their write failed.
std::vector<std::string> Output::Missing() const
{
  std::vector<std::string> missing;
  for (const auto& f : mWanted)
    if (std::find(mWritten.begin(), mWritten.end(), f) == mWritten.end()) missing.push_back(f);
  return missing;
}

static std::vector<std::pair<std::string, SetFunction>>& Registry()
{
  // The function-local static exists before any registration from a static object in another file
  // uses it, whatever order they are initialized in.
  static std::vector<std::pair<std::string, SetFunction>> sets;
  return sets;
}

SetRegistration::SetRegistration(const char* name, SetFunction draw)
{
  Registry().emplace_back(name, draw);
}

const std::vector<std::pair<std::string, SetFunction>>& Sets()
{
  return Registry();
}

}  // namespace gen
