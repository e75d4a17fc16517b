// Fonts and string drawing with FreeType; faces are found through
// fontconfig, so a request for "Arial" gets a metric-compatible face.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "cocoa/AppKit.h"

namespace {

// resolved maps a family name to its font file and face index, and also remembers a failed lookup
// as an empty file; faces holds one opened FT_Face per file and index, shared by every size. If
// FreeType fails to start, lib stays null and Face returns null for everything.
struct FontSystem {
  std::mutex mutex;
  FT_Library lib = nullptr;
  std::map<std::string, std::pair<std::string, int>> resolved;
  std::map<std::pair<std::string, int>, FT_Face> faces;
  FontSystem() {
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
  }
};

// Created once and never deleted, so the library and the cached faces are never freed while the
// process runs.
FontSystem& Fonts() {
  static FontSystem* f = new FontSystem;  // faces live as long as the process
  return *f;
}

// Callers must hold Fonts().mutex, because the maps are not locked here. A repeated family,
// including one that failed before, is answered from the cache, so fontconfig is asked at most
// once per name.
bool Resolve(const std::string& family, std::string& file, int& index) {
  FontSystem& fs = Fonts();
  auto it = fs.resolved.find(family);
  if (it != fs.resolved.end()) {
    file = it->second.first;
    index = it->second.second;
    return !file.empty();
  }
  file.clear();
  index = 0;
  if (FcInit()) {
    // Fontconfig keeps caches until FcFini; end them with the process.
    static const bool finiAtExit = (std::atexit([] { FcFini(); }), true);
    (void)finiAtExit;
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(p, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(p, FC_SLANT, FC_SLANT_ROMAN);
    // Substitution applies configured aliases and defaults before matching, so a family that is
    // not installed can still match another face.
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult res = FcResultNoMatch;
    if (FcPattern* m = FcFontMatch(nullptr, p, &res)) {
      FcChar8* f = nullptr;
      if (FcPatternGetString(m, FC_FILE, 0, &f) == FcResultMatch && f)
        file = reinterpret_cast<const char*>(f);
      int i = 0;
      if (FcPatternGetInteger(m, FC_INDEX, 0, &i) == FcResultMatch) index = i;
      FcPatternDestroy(m);
    }
    FcPatternDestroy(p);
  }
  // Stored even when empty, so a family with no match is not looked up again.
  fs.resolved[family] = {file, index};
  return !file.empty();
}

// Every call sets the size on the shared face again, so the face holds the size of the latest
// call; callers use it under the mutex before anything else can resize it. The size is in 26.6 at
// 72 dpi, so 13 points become 832 and sizes below 1 become 1.
FT_Face Face(const std::string& file, int index, double size) {
  FontSystem& fs = Fonts();
  if (!fs.lib) return nullptr;
  auto key = std::make_pair(file, index);
  FT_Face face = nullptr;
  auto it = fs.faces.find(key);
  if (it != fs.faces.end()) {
    face = it->second;
  } else {
    // A file that fails to open is cached as null, so it is not retried.
    if (FT_New_Face(fs.lib, file.c_str(), index, &face) != 0) face = nullptr;
    fs.faces[key] = face;
  }
  if (face) FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(std::max(1.0, size) * 64)), 72, 72);
  return face;
}

// The lead byte sets the sequence length (0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4); any
// other lead byte, or a sequence cut off by the end of the string, gives U+FFFD and skips one
// byte.
std::vector<char32_t> DecodeUtf8(const std::string& s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = s[i];
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    bool bad = false;
    for (size_t k = 1; k < n; ++k) {
      const unsigned char cc = s[i + k];
      if ((cc & 0xC0) != 0x80) bad = true;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // A bad continuation byte turns the whole sequence into U+FFFD but advances only one byte, so
    // the bytes after it are decoded afresh.
    out.push_back(bad ? 0xFFFD : cp);
    i += bad ? 1 : n;
  }
  return out;
}

// cp is kept so that wrapping and drawing can find spaces and newlines after shaping.
struct Glyph {
  char32_t cp;
  FT_UInt index;
  FT_Pos advance;  // 26.6
  FT_Pos kern;     // 26.6, against the previous glyph, applied before this one
};

// Advances of every character; newlines keep index 0 and no advance.
std::vector<Glyph> Shape(FT_Face face, const std::vector<char32_t>& text, FT_Int32 flags) {
  std::vector<Glyph> out;
  FT_UInt prev = 0;
  for (char32_t cp : text) {
    Glyph g{cp, 0, 0, 0};
    // A newline resets prev, so no kerning crosses lines; a glyph that fails to load keeps advance
    // 0, and a missing glyph (index 0) gets no kerning.
    if (cp != '\n') {
      g.index = FT_Get_Char_Index(face, FT_ULong(cp));
      if (FT_Load_Glyph(face, g.index, flags) == 0) g.advance = face->glyph->advance.x;
      if (prev && g.index && FT_HAS_KERNING(face)) {
        FT_Vector k{0, 0};
        if (FT_Get_Kerning(face, prev, g.index, FT_KERNING_DEFAULT, &k) == 0) g.kern = k.x;
      }
      prev = g.index;
    } else {
      prev = 0;
    }
    out.push_back(g);
  }
  return out;
}

// Splits into lines of [begin, end) glyph ranges that fit the width.
std::vector<std::pair<size_t, size_t>> Wrap(const std::vector<Glyph>& gs, FT_Pos maxWidth) {
  std::vector<std::pair<size_t, size_t>> lines;
  size_t start = 0;
  // The <= makes empty text give one line [0,0), and text ending in a newline, such as "a\n",
  // gives a final empty line [2,2) after [0,1).
  while (start <= gs.size()) {
    FT_Pos w = 0;
    size_t i = start, lastSpace = SIZE_MAX;
    bool broke = false;
    for (; i < gs.size() && gs[i].cp != '\n'; ++i) {
      if (gs[i].cp == ' ') lastSpace = i;
      // Kerning before the first glyph of a line is ignored, matching LineWidth.
      const FT_Pos step = (i > start ? gs[i].kern : 0) + gs[i].advance;
      // A break happens only when a glyph overflows, is not the first on the line and is not a
      // space, so spaces may hang past the edge; a maxWidth of 0 or less turns wrapping off.
      if (maxWidth > 0 && w + step > maxWidth && i > start && gs[i].cp != ' ') {
        // For example, "ab cd" overflowing at d breaks at the space to give [0,2), and the next
        // line starts at 3 with the space dropped; with no space the line is cut before the glyph
        // that overflowed.
        if (lastSpace != SIZE_MAX && lastSpace > start) {
          lines.emplace_back(start, lastSpace);
          start = lastSpace + 1;
        } else {
          lines.emplace_back(start, i);
          start = i;
        }
        broke = true;
        break;
      }
      w += step;
    }
    // After a break the loop measures again from the new start, without stepping over a newline.
    if (broke) continue;
    lines.emplace_back(start, i);
    if (i >= gs.size()) break;
    start = i + 1;  // past the newline
  }
  return lines;
}

// Measures [b, e) in 26.6, counting kerning between glyphs but not before the first.
FT_Pos LineWidth(const std::vector<Glyph>& gs, size_t b, size_t e) {
  FT_Pos w = 0;
  size_t end = e;
  // Trailing blanks do not count for alignment.
  while (end > b && gs[end - 1].cp == ' ') --end;
  for (size_t i = b; i < end; ++i) w += (i > b ? gs[i].kern : 0) + gs[i].advance;
  return w;
}

}  // namespace

// The face is resolved and opened under the mutex, so a font is returned only when its file loads;
// each call allocates a new NSFont.
NSFont* NSFont::fontWithName(const std::string& name, double size) {
  std::lock_guard<std::mutex> g(Fonts().mutex);
  std::string file;
  int index = 0;
  if (!Resolve(name, file, index)) return nullptr;
  if (!Face(file, index, size)) return nullptr;
  auto* f = new NSFont;
  f->mName = name;
  f->mFile = file;
  f->mIndex = index;
  f->mSize = size;
  return f;
}

// Size metrics are in 26.6 and divided by 64; without a face, ascender and line height fall back
// to the point size and descender to 0.
double NSFont::ascender() const {
  std::lock_guard<std::mutex> g(Fonts().mutex);
  FT_Face face = Face(mFile, mIndex, mSize);
  return face ? double(face->size->metrics.ascender) / 64.0 : mSize;
}

double NSFont::descender() const {
  std::lock_guard<std::mutex> g(Fonts().mutex);
  FT_Face face = Face(mFile, mIndex, mSize);
  return face ? double(face->size->metrics.descender) / 64.0 : 0;
}

double NSFont::lineHeight() const {
  std::lock_guard<std::mutex> g(Fonts().mutex);
  FT_Face face = Face(mFile, mIndex, mSize);
  return face ? double(face->size->metrics.height) / 64.0 : mSize;
}

// Measured as a single line with light hinting, the same flags that antialiased drawing uses;
// newlines add no width and trailing spaces are dropped.
double NSStringWidth(const std::string& utf8, const NSTextAttributes* at) {
  if (!at || !at->font()) return 0;
  std::lock_guard<std::mutex> g(Fonts().mutex);
  NSFont* font = at->font();
  FT_Face face = Face(font->file(), font->faceIndex(), font->pointSize());
  if (!face) return 0;
  std::vector<Glyph> gs = Shape(face, DecodeUtf8(utf8), FT_LOAD_TARGET_LIGHT);
  return double(LineWidth(gs, 0, gs.size())) / 64.0;
}

void NSStringDrawWithRect(const std::string& utf8, NSRect rect, unsigned,
                          const NSTextAttributes* at) {
  NSGraphicsContext* ctx = NSGraphicsContext::currentContext();
  // Nothing is drawn without a current context, without a font, or for empty text.
  if (!ctx || !at || !at->font() || utf8.empty()) return;
  CGContextRef cg = ctx->graphicsPort();
  const kzcg::PixelBox box = kzcg::UserRectToPixels(
      cg, CGRectMake(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height));

  std::lock_guard<std::mutex> g(Fonts().mutex);
  NSFont* font = at->font();
  FT_Face face = Face(font->file(), font->faceIndex(), font->pointSize());
  if (!face) return;
  const bool aa = kzcg::ShouldAntialias(cg);
  // The same flags shape and render the text, so advances match the bitmaps drawn.
  const FT_Int32 flags = aa ? FT_LOAD_TARGET_LIGHT : FT_LOAD_TARGET_MONO;
  const std::vector<Glyph> gs = Shape(face, DecodeUtf8(utf8), flags);
  const auto lines = Wrap(gs, FT_Pos(box.x1 - box.x0) * 64);

  const NSColor c = at->foregroundColor();
  auto q = [](double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
  // Rounded up to whole pixels: a height of 973 in 26.6 (about 15.2 px) gives 16.
  const long asc = (face->size->metrics.ascender + 63) / 64;
  const long lineH = (face->size->metrics.height + 63) / 64;
  std::vector<uint8_t> cov;

  for (size_t li = 0; li < lines.size(); ++li) {
    const long top = box.y0 + long(li) * lineH;
    // The first line always draws; each later line stops the drawing once it would not fit
    // entirely in the box.
    if (li > 0 && top + lineH > box.y1) break;
    const auto [b, e] = lines[li];
    const FT_Pos width = LineWidth(gs, b, e);
    FT_Pos pen = FT_Pos(box.x0) * 64;
    const FT_Pos room = FT_Pos(box.x1 - box.x0) * 64 - width;
    if (at->alignment() == NSCenterTextAlignment) pen += room / 2;
    if (at->alignment() == NSRightTextAlignment) pen += room;
    // Rounds to the nearest multiple of 64: 100 gives 128, 95 gives 64.
    pen = (pen + 32) & ~FT_Pos(63);  // whole pixels keep glyphs crisp
    const long baseline = top + asc;
    for (size_t i = b; i < e; ++i) {
      const Glyph& gl = gs[i];
      if (i > b) pen += gl.kern;
      // Spaces are not rendered but still move the pen by their advance.
      if (gl.cp != ' ' && FT_Load_Glyph(face, gl.index, flags | FT_LOAD_RENDER) == 0) {
        const FT_Bitmap& bm = face->glyph->bitmap;
        const int w = int(bm.width), h = int(bm.rows);
        if (w > 0 && h > 0) {
          cov.assign(size_t(w) * size_t(h), 0);
          for (int y = 0; y < h; ++y) {
            const unsigned char* src = bm.buffer + y * bm.pitch;
            for (int x = 0; x < w; ++x) {
              uint8_t v;
              // Mono bitmaps pack 8 pixels per byte, most significant bit first; each pixel is
              // expanded to 255 or 0 so BlendCoverage gets one byte per pixel either way.
              if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
                v = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
              else
                v = src[x];
              cov[size_t(y) * size_t(w) + size_t(x)] = v;
            }
          }
          // The bitmap sits at its left bearing from the pen and its top above the baseline; y
          // grows downward here, as top and baseline do.
          const int gx = int(pen >> 6) + face->glyph->bitmap_left;
          const int gy = int(baseline) - face->glyph->bitmap_top;
          kzcg::BlendCoverage(cg, gx, gy, w, h, cov.data(), w, q(c.red), q(c.green), q(c.blue),
                              q(c.alpha));
        }
      }
      // The pen moves in 26.6, and only its starting position was rounded to a whole pixel.
      pen += gl.advance;
    }
  }
}
