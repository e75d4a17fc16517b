/*
 * Draws in software into bitmaps of 32-bit pixels with 8-bit components. Each pixel access goes
 * through a Layout decoded from the bitmap info: Load yields straight RGBA, Over composites in
 * straight alpha, and Store writes back, premultiplying when the layout asks. A context holds a
 * graphics state (transform, clip box in memory pixels, antialias flag, fill color) that Save and
 * Restore push and pop. User rectangles reach pixels through UserRectToPixels, which flips y so
 * memory row 0 is the top, and images are row copies of a context's pixels in its layout.
 */
#include "coregraphics/CoreGraphics.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Byte positions of the four components inside one 32-bit pixel.
struct Layout {
  int a = 0, r = 1, g = 2, b = 3;
  bool hasAlpha = true;
  bool premultiplied = false;
};

// Refuses any byte order but default, 32Little and 32Big, and any alpha info not listed below.
// Example: PremultipliedFirst with 32Little gives pos {3,2,1,0}, so a=3, r=2, g=1, b=0 and memory
// holds B, G, R, A.
bool MakeLayout(uint32_t info, Layout& out) {
  const uint32_t alpha = info & kCGBitmapAlphaInfoMask;
  const uint32_t order = info & kCGBitmapByteOrderMask;
  if (order != kCGBitmapByteOrderDefault && order != kCGBitmapByteOrder32Little &&
      order != kCGBitmapByteOrder32Big)
    return false;
  bool first;
  switch (alpha) {
    case kCGImageAlphaPremultipliedFirst:
    case kCGImageAlphaFirst:
    case kCGImageAlphaNoneSkipFirst:
      first = true;
      break;
    case kCGImageAlphaPremultipliedLast:
    case kCGImageAlphaLast:
    case kCGImageAlphaNoneSkipLast:
      first = false;
      break;
    default:
      return false;
  }
  // Big-endian (and default) order keeps the named order in memory; little
  // endian reverses it.
  const bool little = order == kCGBitmapByteOrder32Little;
  int pos[4];  // named order: first component .. last
  for (int i = 0; i < 4; ++i) pos[i] = little ? 3 - i : i;
  if (first) {
    out.a = pos[0];
    out.r = pos[1];
    out.g = pos[2];
    out.b = pos[3];
  } else {
    out.r = pos[0];
    out.g = pos[1];
    out.b = pos[2];
    out.a = pos[3];
  }
  out.hasAlpha = alpha != kCGImageAlphaNoneSkipFirst && alpha != kCGImageAlphaNoneSkipLast;
  out.premultiplied =
      alpha == kCGImageAlphaPremultipliedFirst || alpha == kCGImageAlphaPremultipliedLast;
  return true;
}

struct RGBA {
  uint8_t r, g, b, a;
};

// Undoes premultiplication with rounding; alpha 0 is skipped to avoid dividing by zero, and min
// caps a component stored above its alpha. Example: r 64 at a 128 gives (16320 + 64) / 128 = 128.
inline RGBA Load(const uint8_t* p, const Layout& l) {
  RGBA c{p[l.r], p[l.g], p[l.b], l.hasAlpha ? p[l.a] : uint8_t(255)};
  if (l.premultiplied && c.a != 0 && c.a != 255) {
    c.r = uint8_t(std::min(255, (c.r * 255 + c.a / 2) / c.a));
    c.g = uint8_t(std::min(255, (c.g * 255 + c.a / 2) / c.a));
    c.b = uint8_t(std::min(255, (c.b * 255 + c.a / 2) / c.a));
  }
  return c;
}

// Premultiplies with rounding so a Load then Store round-trips: r 128 at a 128 gives (16384 + 127)
// / 255 = 64.
inline void Store(uint8_t* p, const Layout& l, RGBA c) {
  if (!l.hasAlpha) c.a = 255;
  if (l.premultiplied && c.a != 255) {
    c.r = uint8_t((c.r * c.a + 127) / 255);
    c.g = uint8_t((c.g * c.a + 127) / 255);
    c.b = uint8_t((c.b * c.a + 127) / 255);
  }
  p[l.r] = c.r;
  p[l.g] = c.g;
  p[l.b] = c.b;
  p[l.a] = c.a;  // the skipped byte of an opaque layout reads 255
}

// Straight-alpha source-over with an extra coverage factor (0..255).
inline RGBA Over(RGBA dst, RGBA src, int coverage) {
  // sa is source alpha scaled by coverage (alpha 255 at coverage 128 gives 128). Otherwise da is
  // the destination weight left over and oa = sa + da is at least 1, so mix never divides by zero;
  // an opaque dst under sa 128 gives da 127, oa 255.
  const int sa = (src.a * coverage + 127) / 255;
  if (sa == 255) return RGBA{src.r, src.g, src.b, 255};
  if (sa == 0) return dst;
  const int da = dst.a * (255 - sa) / 255;
  const int oa = sa + da;
  auto mix = [&](int s, int d) { return uint8_t((s * sa + d * da + oa / 2) / oa); };
  return RGBA{mix(src.r, dst.r), mix(src.g, dst.g), mix(src.b, dst.b), uint8_t(oa)};
}

// Copied whole by CGContextSaveGState; fill is straight RGBA.
struct GState {
  CGAffineTransform ctm;
  kzcg::PixelBox clip;
  bool antialias = true;
  RGBA fill{0, 0, 0, 255};
};

}  // namespace

// Carries nothing; CGBitmapContextCreate ignores its color-space argument.
struct CGColorSpace {
  int dummy = 0;
};

// data points at the caller's buffer or into owned; rows lie bytesPerRow apart, each pixel 4 bytes
// in layout's order. stack holds saved states.
struct CGContext {
  std::atomic<int> refs{1};
  uint8_t* data = nullptr;
  std::vector<uint8_t> owned;
  int width = 0, height = 0;
  size_t bytesPerRow = 0;
  uint32_t info = 0;
  Layout layout;
  GState gs;
  std::vector<GState> stack;
};

struct CGImage {
  std::atomic<int> refs{1};
  int width = 0, height = 0;
  uint32_t info = 0;
  Layout layout;
  std::vector<uint8_t> pixels;  // rows of 4 * width bytes
};

extern "C" {

CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void) { return new CGColorSpace; }
void CGColorSpaceRelease(CGColorSpaceRef space) { delete space; }

CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, CGColorSpaceRef, uint32_t bitmapInfo) {
  Layout layout;
  // Only 8-bit components and layouts MakeLayout accepts; sides over 32768 are refused so they fit
  // in int.
  if (bitsPerComponent != 8 || !MakeLayout(bitmapInfo, layout)) return nullptr;
  if (width > 1u << 15 || height > 1u << 15) return nullptr;
  if (bytesPerRow == 0) bytesPerRow = width * 4;
  if (bytesPerRow < width * 4) return nullptr;
  auto* c = new CGContext;
  c->width = int(width);
  c->height = int(height);
  c->bytesPerRow = bytesPerRow;
  c->info = bitmapInfo;
  c->layout = layout;
  // A caller buffer is used in place and never freed here; it must hold bytesPerRow * height
  // bytes. Otherwise the context owns a zeroed one.
  if (data) {
    c->data = static_cast<uint8_t*>(data);
  } else {
    c->owned.assign(bytesPerRow * height, 0);
    c->data = c->owned.data();
  }
  c->gs.clip = kzcg::PixelBox{0, 0, c->width, c->height};
  return c;
}

CGContextRef CGContextRetain(CGContextRef c) {
  if (c) c->refs.fetch_add(1);
  return c;
}
void CGContextRelease(CGContextRef c) {
  // fetch_sub returns the previous count, so 1 means this was the last reference.
  if (c && c->refs.fetch_sub(1) == 1) delete c;
}
void* CGBitmapContextGetData(CGContextRef c) { return c ? c->data : nullptr; }
size_t CGBitmapContextGetWidth(CGContextRef c) { return c ? size_t(c->width) : 0; }
size_t CGBitmapContextGetHeight(CGContextRef c) { return c ? size_t(c->height) : 0; }
size_t CGBitmapContextGetBytesPerRow(CGContextRef c) { return c ? c->bytesPerRow : 0; }
uint32_t CGBitmapContextGetBitmapInfo(CGContextRef c) { return c ? c->info : 0; }

CGImageRef CGBitmapContextCreateImage(CGContextRef c) {
  if (!c) return nullptr;
  auto* img = new CGImage;
  img->width = c->width;
  img->height = c->height;
  img->info = c->info;
  img->layout = c->layout;
  // Copies only the 4 * width pixel bytes of each row, dropping padding, and keeps the context's
  // layout; later drawing does not change the image.
  const size_t row = size_t(c->width) * 4;
  img->pixels.resize(row * size_t(c->height));
  for (int y = 0; y < c->height; ++y)
    std::memcpy(img->pixels.data() + row * y, c->data + c->bytesPerRow * y, row);
  return img;
}
CGImageRef CGImageRetain(CGImageRef image) {
  if (image) image->refs.fetch_add(1);
  return image;
}
void CGImageRelease(CGImageRef image) {
  if (image && image->refs.fetch_sub(1) == 1) delete image;
}
size_t CGImageGetWidth(CGImageRef image) { return image ? size_t(image->width) : 0; }
size_t CGImageGetHeight(CGImageRef image) { return image ? size_t(image->height) : 0; }

void CGContextSaveGState(CGContextRef c) {
  if (c) c->stack.push_back(c->gs);
}
void CGContextRestoreGState(CGContextRef c) {
  if (!c || c->stack.empty()) return;
  c->gs = c->stack.back();
  c->stack.pop_back();
}
void CGContextTranslateCTM(CGContextRef c, CGFloat tx, CGFloat ty) {
  if (!c) return;
  CGAffineTransform& m = c->gs.ctm;
  // Moves the origin to user point (tx, ty) under the current matrix: after scaling by 2, a
  // translate of 10 adds 20 to m.tx.
  m.tx += m.a * tx + m.c * ty;
  m.ty += m.b * tx + m.d * ty;
}
void CGContextScaleCTM(CGContextRef c, CGFloat sx, CGFloat sy) {
  if (!c) return;
  CGAffineTransform& m = c->gs.ctm;
  m.a *= sx;
  m.b *= sx;
  m.c *= sy;
  m.d *= sy;
}
CGAffineTransform CGContextGetCTM(CGContextRef c) { return c ? c->gs.ctm : CGAffineTransform{}; }

void CGContextClipToRect(CGContextRef c, CGRect rect) {
  if (!c) return;
  kzcg::PixelBox b = kzcg::UserRectToPixels(c, rect);
  kzcg::PixelBox& k = c->gs.clip;
  // Intersecting means the clip only shrinks until CGContextRestoreGState brings back a saved box.
  k.x0 = std::max(k.x0, b.x0);
  k.y0 = std::max(k.y0, b.y0);
  k.x1 = std::min(k.x1, b.x1);
  k.y1 = std::min(k.y1, b.y1);
  if (k.empty()) k = kzcg::PixelBox{};
}

CGRect CGContextGetClipBoundingBox(CGContextRef c) {
  if (!c) return CGRect{};
  // Back from memory pixels into user space (axis-aligned CTMs only).
  const kzcg::PixelBox& k = c->gs.clip;
  const CGAffineTransform& m = c->gs.ctm;
  // Only a, d, tx and ty are inverted; a zero scale gives an empty rect rather than a division by
  // zero. Example: height 100, identity CTM, rows 0..100 map to y 100..0, giving y 0, height 100.
  if (m.a == 0 || m.d == 0) return CGRect{};
  auto ux = [&](double dx) { return (dx - m.tx) / m.a; };
  auto uy = [&](double row) { return ((c->height - row) - m.ty) / m.d; };
  const double xa = ux(k.x0), xb = ux(k.x1), ya = uy(k.y0), yb = uy(k.y1);
  return CGRectMake(std::min(xa, xb), std::min(ya, yb), std::fabs(xb - xa), std::fabs(yb - ya));
}

void CGContextSetShouldAntialias(CGContextRef c, bool on) {
  if (c) c->gs.antialias = on;
}

void CGContextSetRGBFillColor(CGContextRef c, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
  if (!c) return;
  // Clamps each component to 0..1 and rounds to 0..255, so 0.5 becomes 128.
  auto q = [](CGFloat v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
  c->gs.fill = RGBA{q(r), q(g), q(b), q(a)};
}

void CGContextFillRect(CGContextRef c, CGRect rect) {
  if (!c) return;
  kzcg::PixelBox b = kzcg::UserRectToPixels(c, rect);
  const kzcg::PixelBox& k = c->gs.clip;
  // An empty intersection with the clip skips the loops; every pixel inside gets the fill at full
  // coverage, without consulting the antialias flag.
  const int x0 = std::max(b.x0, k.x0), x1 = std::min(b.x1, k.x1);
  const int y0 = std::max(b.y0, k.y0), y1 = std::min(b.y1, k.y1);
  for (int y = y0; y < y1; ++y) {
    uint8_t* row = c->data + c->bytesPerRow * size_t(y);
    for (int x = x0; x < x1; ++x) {
      uint8_t* p = row + 4 * x;
      Store(p, c->layout, Over(Load(p, c->layout), c->gs.fill, 255));
    }
  }
}

void CGContextDrawImage(CGContextRef c, CGRect rect, CGImageRef image) {
  if (!c || !image || image->width <= 0 || image->height <= 0) return;
  kzcg::PixelBox b = kzcg::UserRectToPixels(c, rect);
  if (b.empty()) return;
  const kzcg::PixelBox& k = c->gs.clip;
  const int x0 = std::max(b.x0, k.x0), x1 = std::min(b.x1, k.x1);
  const int y0 = std::max(b.y0, k.y0), y1 = std::min(b.y1, k.y1);
  const int bw = b.x1 - b.x0, bh = b.y1 - b.y0;
  const size_t srcRow = size_t(image->width) * 4;
  const bool sameLayout = std::memcmp(&image->layout, &c->layout, sizeof(Layout)) == 0;
  const bool unscaled = bw == image->width && bh == image->height;
  for (int y = y0; y < y1; ++y) {
    // A box of a different size samples nearest-neighbour: offset times image size over box size,
    // rounded down, in 64 bits since box sides can be huge. Example: a 4-wide image in an 8-wide
    // box reads column 5 * 4 / 8 = 2 at offset 5.
    const int sy = unscaled ? y - b.y0 : int((int64_t(y - b.y0) * image->height) / bh);
    const uint8_t* src = image->pixels.data() + srcRow * size_t(sy);
    uint8_t* dst = c->data + c->bytesPerRow * size_t(y);
    for (int x = x0; x < x1; ++x) {
      const int sx = unscaled ? x - b.x0 : int((int64_t(x - b.x0) * image->width) / bw);
      const uint8_t* s = src + 4 * sx;
      uint8_t* d = dst + 4 * x;
      // An opaque source whose Layout bytes match the context's is copied directly, skipping the
      // blend.
      if (!image->layout.hasAlpha && sameLayout) {
        std::memcpy(d, s, 4);
        continue;
      }
      Store(d, c->layout, Over(Load(d, c->layout), Load(s, image->layout), 255));
    }
  }
}

}  // extern "C"

namespace kzcg {

PixelBox UserRectToPixels(CGContextRef c, CGRect rect) {
  if (!c) return PixelBox{};
  const CGAffineTransform& m = c->gs.ctm;
  // Maps the origin and the opposite corner through the CTM; with b or c nonzero the box spans
  // only those two points.
  const double ax = m.a * rect.origin.x + m.c * rect.origin.y + m.tx;
  const double ay = m.b * rect.origin.x + m.d * rect.origin.y + m.ty;
  const double bx = ax + m.a * rect.size.width + m.c * rect.size.height;
  const double by = ay + m.b * rect.size.width + m.d * rect.size.height;
  // Device y goes up from the bottom row; memory rows go down from the top.
  const double r0 = c->height - std::max(ay, by), r1 = c->height - std::min(ay, by);
  // Clamps to ±1e9 so the int conversion stays in range, then rounds halves up. Example: height
  // 100, identity CTM, rect (10, 20, 30, 40) gives x 10..40, rows 40..80.
  auto px = [](double v) {
    v = std::clamp(v, -1e9, 1e9);
    return int(std::floor(v + 0.5));
  };
  return PixelBox{px(std::min(ax, bx)), px(r0), px(std::max(ax, bx)), px(r1)};
}

PixelBox ClipPixels(CGContextRef c) { return c ? c->gs.clip : PixelBox{}; }

bool ShouldAntialias(CGContextRef c) { return c && c->gs.antialias; }

// coverage is a w by h mask of 0..255 values, coverageStride bytes per row, whose first byte
// belongs to memory pixel (x, y); only the part inside the clip is touched and zero entries are
// skipped.
void BlendCoverage(CGContextRef c, int x, int y, int w, int h, const uint8_t* coverage,
                   int coverageStride, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  if (!c || !coverage) return;
  const PixelBox& k = c->gs.clip;
  const int x0 = std::max(x, k.x0), x1 = std::min(x + w, k.x1);
  const int y0 = std::max(y, k.y0), y1 = std::min(y + h, k.y1);
  const RGBA col{r, g, b, a};
  for (int yy = y0; yy < y1; ++yy) {
    const uint8_t* cov = coverage + size_t(yy - y) * size_t(coverageStride);
    uint8_t* row = c->data + c->bytesPerRow * size_t(yy);
    for (int xx = x0; xx < x1; ++xx) {
      const int cv = cov[xx - x];
      if (!cv) continue;
      uint8_t* p = row + 4 * xx;
      Store(p, c->layout, Over(Load(p, c->layout), col, cv));
    }
  }
}

// x and y are memory coordinates with row 0 at the top; the result is straight RGBA even from a
// premultiplied layout.
bool ReadPixel(CGContextRef c, int x, int y, uint8_t rgba[4]) {
  if (!c || x < 0 || y < 0 || x >= c->width || y >= c->height) return false;
  RGBA v = Load(c->data + c->bytesPerRow * size_t(y) + 4 * size_t(x), c->layout);
  rgba[0] = v.r;
  rgba[1] = v.g;
  rgba[2] = v.b;
  rgba[3] = v.a;
  return true;
}

}  // namespace kzcg
