/*
 * Software rasterizer over 32-bit packed pixels in LICE_IBitmap objects, with the alpha byte
 * lowest (shift 0) and the colour channels at shifts 8, 16 and 24. It provides straight, scaled
 * and rotated blits, rectangle clears and fills, lines, circles and arcs, single pixels and a
 * per-channel multiply-add. Most entry points first reject unusable bitmaps and turn their float
 * alpha into a 0..256 integer weight. They then clip to the destination and pass each pixel
 * through blendPixel, which applies the copy, add or dodge mode. Pixels are addressed through
 * getBits() with getRowSpan() pixels per row.
 */
#include "lice/lice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Out-of-range or oversized requests fail without touching the pixels. A zero in either dimension
// frees the storage and records 0x0. Otherwise every pixel is reset to 0, so earlier contents are
// not kept.
bool LICE_MemBitmap::resize(int w, int h) {
  if (w < 0 || h < 0 || w > LICE_MAX_DIM || h > LICE_MAX_DIM || (long long)w * h > LICE_MAX_PIXELS) return false;
  if (w == 0 || h == 0) {
    mPixels.clear();
    mPixels.shrink_to_fit();
    w = h = 0;
  } else {
    mPixels.assign((size_t)w * (size_t)h, 0);
  }
  mW = w;
  mH = h;
  return true;
}

namespace {

// Weight 0..1 as 0..256; NaN and negatives count as 0.
int weight256(float alpha) {
  // The negated test also catches NaN. Example: alpha 0.5 gives floor(128.5) = 128, and 0.999
  // rounds to 256.
  if (!(alpha > 0.f)) return 0;
  if (alpha >= 1.f) return 256;
  return (int)std::floor(alpha * 256.f + 0.5f);
}

// floor(v / 256 + 0.5); v may be negative (shifts are arithmetic).
inline int rnd8(int v) { return (v + 128) >> 8; }

inline int chan(LICE_pixel p, int shift) { return (int)((p >> shift) & 0xFFu); }

// Colour dodge per channel: d*255/(255-s), clamped to 255. A zero destination stays zero and a
// full source saturates. Example: d 100, s 55 gives 25500/200 = 127.
inline int dodgeChan(int d, int s) {
  if (d == 0) return 0;
  if (s >= 255) return 255;
  int v = d * 255 / (255 - s);
  return v > 255 ? 255 : v;
}

// Blends one source pixel into dp with the weight w (0..256) and mode.
inline void blendPixel(LICE_pixel& dp, LICE_pixel sp, int w, int mode) {
  const bool useAlpha = (mode & LICE_BLIT_USE_ALPHA) != 0;
  int f = w;
  if (useAlpha) {
    // The source's low byte is its alpha.
    int sa = (int)(sp & 0xFFu);
    // Opaque source at full weight: the copy is the pixel itself.
    if (sa == 255 && w >= 256 && (mode & LICE_BLIT_MODE_MASK) == LICE_BLIT_MODE_COPY) {
      dp = sp;
      return;
    }
    // Scales the weight by source alpha taken as 0..256; adding sa>>7 turns 255 into 256. Example:
    // w 256, sa 128 gives 256*129>>8 = 129.
    f = (f * (sa + (sa >> 7))) >> 8;
  }
  // A zero effective weight leaves the destination untouched, so fully transparent source pixels
  // change nothing.
  if (f <= 0) return;
  const LICE_pixel d = dp;
  LICE_pixel out = 0;
  switch (mode & LICE_BLIT_MODE_MASK) {
    case LICE_BLIT_MODE_ADD:
      for (int sh = 0; sh < 32; sh += 8) {
        // Each byte, alpha included, gains the weighted source byte and saturates at 255. Example:
        // d 200, s 100, f 128 gives 200 + 50 = 250.
        int c = chan(d, sh) + rnd8(chan(sp, sh) * f);
        out |= (LICE_pixel)(c > 255 ? 255 : c) << sh;
      }
      break;
    case LICE_BLIT_MODE_DODGE:
      for (int sh = 0; sh < 32; sh += 8) {
        int dc = chan(d, sh);
        // Needs no clamp: the dodged value lies between dc and 255, and moving part of the way
        // toward it stays in range.
        int c = dc + rnd8((dodgeChan(dc, chan(sp, sh)) - dc) * f);
        out |= (LICE_pixel)c << sh;
      }
      break;
    default:  // copy
      // A full-weight copy without alpha replaces the whole pixel, alpha byte included.
      if (f >= 256 && !useAlpha) {
        dp = sp;
        return;
      }
      // Colour channels move from destination toward source as dc + (sc - dc)*f/256; rnd8 rounds
      // the negative differences as well.
      for (int sh = 8; sh < 32; sh += 8) {
        int dc = chan(d, sh);
        out |= (LICE_pixel)(dc + rnd8((chan(sp, sh) - dc) * f)) << sh;
      }
      {
        int da = chan(d, 0);
        // With alpha blending, the destination alpha moves toward 255, since the source alpha has
        // already shaped f; otherwise it moves toward the source alpha like the colours.
        int a = useAlpha ? da + rnd8((255 - da) * f) : da + rnd8((chan(sp, 0) - da) * f);
        out |= (LICE_pixel)a;
      }
      break;
  }
  dp = out;
}

// True exactly when blendPixel would store the source unchanged, so callers can copy or fill whole
// rows instead.
inline bool isPlainCopy(int w, int mode) {
  return w >= 256 && (mode & LICE_BLIT_MODE_MASK) == LICE_BLIT_MODE_COPY && !(mode & LICE_BLIT_USE_ALPHA);
}

// Bounds-checked single-pixel blend; lines, rings and LICE_PutPixel rely on it to drop points
// outside the bitmap.
inline void plot(LICE_IBitmap* dest, int x, int y, LICE_pixel color, int w, int mode) {
  if (x < 0 || y < 0 || x >= dest->getWidth() || y >= dest->getHeight()) return;
  blendPixel(dest->getBits()[(size_t)y * dest->getRowSpan() + x], color, w, mode);
}

// Clips [x, x + w) x [y, y + h) to the bitmap; false when nothing is left.
bool clipRect(const LICE_IBitmap* b, long long& x, long long& y, long long& w, long long& h) {
  // A negative origin shrinks the extent by the overhang, and the result may end up non-positive,
  // which the final test reports. Example: x -3, w 10 on a 5-wide bitmap gives x 0, w 5.
  if (x < 0) { w += x; x = 0; }
  if (y < 0) { h += y; y = 0; }
  w = std::min<long long>(w, b->getWidth() - x);
  h = std::min<long long>(h, b->getHeight() - y);
  return w > 0 && h > 0;
}

// Interpolates four pixels channel by channel.
LICE_pixel bilerp(LICE_pixel p00, LICE_pixel p10, LICE_pixel p01, LICE_pixel p11, double fx, double fy) {
  // Interpolates along each row, then between the rows, rounding half up and clamping every
  // channel. fx and fy are expected in [0, 1).
  LICE_pixel out = 0;
  for (int sh = 0; sh < 32; sh += 8) {
    double top = chan(p00, sh) + (chan(p10, sh) - chan(p00, sh)) * fx;
    double bot = chan(p01, sh) + (chan(p11, sh) - chan(p01, sh)) * fx;
    int c = (int)std::floor(top + (bot - top) * fy + 0.5);
    out |= (LICE_pixel)std::clamp(c, 0, 255) << sh;
  }
  return out;
}

// Sampling window of a source bitmap: pixels x0..x1, y0..y1 (inclusive).
struct Window {
  const LICE_IBitmap* src;
  int x0, y0, x1, y1;
  // Clamping makes taps past the window edge repeat the border pixel instead of reading outside
  // the source rectangle.
  LICE_pixel at(int x, int y) const {
    x = std::clamp(x, x0, x1);
    y = std::clamp(y, y0, y1);
    return src->getBits()[(size_t)y * src->getRowSpan() + x];
  }
  // (u, v) in continuous coordinates: pixel i covers [i, i + 1).
  LICE_pixel sample(double u, double v, bool bilinear) const {
    if (!bilinear) return at((int)std::floor(u), (int)std::floor(v));
    // The half-pixel shift gives a sample at a pixel centre (i + 0.5) zero weight on its
    // neighbour. Example: u 2.75 gives su 2.25, so taps 2 and 3 with fx 0.25.
    double su = u - 0.5, sv = v - 0.5;
    double fx0 = std::floor(su), fy0 = std::floor(sv);
    int ix = (int)fx0, iy = (int)fy0;
    return bilerp(at(ix, iy), at(ix + 1, iy), at(ix, iy + 1), at(ix + 1, iy + 1), su - fx0, sv - fy0);
  }
};

// The source rectangle's pixels inside the bitmap; false when none.
bool makeWindow(const LICE_IBitmap* src, double sx, double sy, double sw, double sh, Window& win) {
  // Non-finite inputs are rejected before any value is floored into an int.
  if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(sw) || !std::isfinite(sh)) return false;
  double x0 = std::max(0.0, std::floor(sx)), y0 = std::max(0.0, std::floor(sy));
  // Rounds outward, so a partly covered source pixel is still included. Example: sx 1.5, sw 2 on a
  // 10-wide source gives pixels 1..3.
  double x1 = std::min<double>(src->getWidth(), std::ceil(sx + sw)) - 1;
  double y1 = std::min<double>(src->getHeight(), std::ceil(sy + sh)) - 1;
  if (x1 < x0 || y1 < y0) return false;
  win = Window{src, (int)x0, (int)y0, (int)x1, (int)y1};
  return true;
}

// The guard most entry points use: a missing bitmap, null bits or a zero dimension means nothing
// is drawn.
bool usable(const LICE_IBitmap* b) { return b && b->getBits() && b->getWidth() > 0 && b->getHeight() > 0; }

}  // namespace

void LICE_Blit(LICE_IBitmap* dest, const LICE_IBitmap* src, int dstx, int dsty, int srcx, int srcy, int srcw,
               int srch, float alpha, int mode) {
  if (!usable(dest) || !usable(src)) return;
  const int w256 = weight256(alpha);
  if (!w256) return;
  // Uses long long so that origin shifts and width sums cannot overflow int.
  long long dx = dstx, dy = dsty, sx = srcx, sy = srcy, w = srcw, h = srch;
  // Clip to the source, then to the destination, moving both origins.
  if (sx < 0) { dx -= sx; w += sx; sx = 0; }
  if (sy < 0) { dy -= sy; h += sy; sy = 0; }
  w = std::min<long long>(w, src->getWidth() - sx);
  h = std::min<long long>(h, src->getHeight() - sy);
  // A negative destination origin trims the source start by the same amount, keeping source and
  // destination pixels paired. Example: dstx -4, srcx 0, w 10 becomes dstx 0, srcx 4, w 6.
  if (dx < 0) { sx -= dx; w += dx; dx = 0; }
  if (dy < 0) { sy -= dy; h += dy; dy = 0; }
  w = std::min<long long>(w, dest->getWidth() - dx);
  h = std::min<long long>(h, dest->getHeight() - dy);
  if (w <= 0 || h <= 0) return;

  const int sspan = src->getRowSpan(), dspan = dest->getRowSpan();
  const LICE_pixel* sbits = src->getBits();
  std::vector<LICE_pixel> tmp;
  if (src == dest) {  // overlapping copy within one bitmap: read from a snapshot
    // The snapshot holds only the clipped w by h region, with row r at offset r*w; a non-empty tmp
    // is what switches the row reads below to it.
    tmp.resize((size_t)w * h);
    for (long long r = 0; r < h; ++r)
      std::memcpy(&tmp[(size_t)(r * w)], sbits + (size_t)(sy + r) * sspan + sx, (size_t)w * sizeof(LICE_pixel));
  }
  LICE_pixel* dbits = dest->getBits();
  for (long long r = 0; r < h; ++r) {
    const LICE_pixel* s = tmp.empty() ? sbits + (size_t)(sy + r) * sspan + sx : &tmp[(size_t)(r * w)];
    LICE_pixel* d = dbits + (size_t)(dy + r) * dspan + dx;
    if (isPlainCopy(w256, mode)) {
      std::memcpy(d, s, (size_t)w * sizeof(LICE_pixel));
    } else {
      for (long long c = 0; c < w; ++c) blendPixel(d[c], s[c], w256, mode);
    }
  }
}

void LICE_ScaledBlit(LICE_IBitmap* dest, const LICE_IBitmap* src, int dstx, int dsty, int dstw, int dsth,
                     float srcx, float srcy, float srcw, float srch, float alpha, int mode) {
  // The negated size tests also reject NaN source sizes.
  if (!usable(dest) || !usable(src) || dstw <= 0 || dsth <= 0 || !(srcw > 0) || !(srch > 0)) return;
  const int w256 = weight256(alpha);
  if (!w256) return;
  Window win;
  // Sampling is confined to the source rectangle as clipped to the bitmap; taps beyond it repeat
  // edge pixels.
  if (!makeWindow(src, srcx, srcy, srcw, srch, win)) return;
  long long x = dstx, y = dsty, w = dstw, h = dsth;
  if (!clipRect(dest, x, y, w, h)) return;
  const bool bilinear = (mode & LICE_BLIT_FILTER_BILINEAR) != 0;
  // Source units per destination pixel. Example: dstw 4 and srcw 2 give scx 0.5, so column dstx
  // samples u = srcx + 0.25.
  const double scx = (double)srcw / dstw, scy = (double)srch / dsth;
  for (long long r = y; r < y + h; ++r) {
    // Measured from the unclipped dsty, so clipping the destination does not shift the image.
    double v = srcy + ((double)(r - dsty) + 0.5) * scy;
    LICE_pixel* d = dest->getBits() + (size_t)r * dest->getRowSpan();
    for (long long c = x; c < x + w; ++c) {
      double u = srcx + ((double)(c - dstx) + 0.5) * scx;
      blendPixel(d[c], win.sample(u, v, bilinear), w256, mode);
    }
  }
}

void LICE_RotatedBlit(LICE_IBitmap* dest, const LICE_IBitmap* src, int dstx, int dsty, int dstw, int dsth,
                      float srcx, float srcy, float srcw, float srch, float angle, bool cliptosourcerect,
                      float alpha, int mode, float rotxcent, float rotycent) {
  if (!usable(dest) || !usable(src) || dstw <= 0 || dsth <= 0 || !(srcw > 0) || !(srch > 0)) return;
  if (!std::isfinite(angle) || !std::isfinite(rotxcent) || !std::isfinite(rotycent)) return;
  const int w256 = weight256(alpha);
  if (!w256) return;
  Window whole{src, 0, 0, src->getWidth() - 1, src->getHeight() - 1};
  Window win = whole;
  // Without cliptosourcerect the whole source bitmap can be sampled; with it, only the source
  // rectangle.
  if (cliptosourcerect && !makeWindow(src, srcx, srcy, srcw, srch, win)) return;
  long long x = dstx, y = dsty, w = dstw, h = dsth;
  if (!clipRect(dest, x, y, w, h)) return;

  double cs = std::cos((double)angle), sn = std::sin((double)angle);
  // Quarter turns land exactly on pixel centres.
  if (std::fabs(cs) < 1e-12) cs = 0;
  if (std::fabs(sn) < 1e-12) sn = 0;
  const double scx = (double)srcw / dstw, scy = (double)srch / dsth;
  // The pivot is the destination rectangle's centre moved by (rotxcent, rotycent); ucen and vcen
  // are the matching source point, with the offset scaled into source units.
  const double cx = dstx + dstw * 0.5 + rotxcent, cy = dsty + dsth * 0.5 + rotycent;
  const double ucen = srcx + srcw * 0.5 + rotxcent * scx, vcen = srcy + srch * 0.5 + rotycent * scy;
  const double lx0 = win.x0, ly0 = win.y0, lx1 = win.x1 + 1.0, ly1 = win.y1 + 1.0;
  const bool bilinear = (mode & LICE_BLIT_FILTER_BILINEAR) != 0;
  for (long long r = y; r < y + h; ++r) {
    const double py = r + 0.5 - cy;
    LICE_pixel* d = dest->getBits() + (size_t)r * dest->getRowSpan();
    for (long long c = x; c < x + w; ++c) {
      const double px = c + 0.5 - cx;
      // Inverse of a clockwise turn (y down): where this pixel came from.
      const double u = ucen + (px * cs + py * sn) * scx;
      const double v = vcen + (-px * sn + py * cs) * scy;
      // Pixels whose source point lies outside the window are skipped instead of taking a clamped
      // edge pixel.
      if (u < lx0 || u >= lx1 || v < ly0 || v >= ly1) continue;
      blendPixel(d[c], win.sample(u, v, bilinear), w256, mode);
    }
  }
}

// Resizes dest to src's dimensions, then copies row by row, honouring each bitmap's own row span.
// A failed resize or an empty source copies nothing.
void LICE_Copy(LICE_IBitmap* dest, const LICE_IBitmap* src) {
  if (!dest || !src) return;
  const int w = src->getWidth(), h = src->getHeight();
  if (!dest->resize(w, h) || !w || !h) return;
  for (int r = 0; r < h; ++r)
    std::memcpy(dest->getBits() + (size_t)r * dest->getRowSpan(), src->getBits() + (size_t)r * src->getRowSpan(),
                (size_t)w * sizeof(LICE_pixel));
}

// Per pixel, keeps the bits set in mask and then sets those in orbits. Example: mask 0 with orbits
// c fills with c, while mask ~0 with orbits 0 changes nothing.
void LICE_ClearRect(LICE_IBitmap* dest, int x, int y, int w, int h, LICE_pixel mask, LICE_pixel orbits) {
  if (!usable(dest)) return;
  long long X = x, Y = y, W = w, H = h;
  if (!clipRect(dest, X, Y, W, H)) return;
  for (long long r = Y; r < Y + H; ++r) {
    LICE_pixel* d = dest->getBits() + (size_t)r * dest->getRowSpan();
    for (long long c = X; c < X + W; ++c) d[c] = (d[c] & mask) | orbits;
  }
}

void LICE_FillRect(LICE_IBitmap* dest, int x, int y, int w, int h, LICE_pixel color, float alpha, int mode) {
  if (!usable(dest)) return;
  const int w256 = weight256(alpha);
  if (!w256) return;
  long long X = x, Y = y, W = w, H = h;
  if (!clipRect(dest, X, Y, W, H)) return;
  for (long long r = Y; r < Y + H; ++r) {
    LICE_pixel* d = dest->getBits() + (size_t)r * dest->getRowSpan();
    // Plain copies at full weight fill whole rows; every other case blends pixel by pixel.
    if (isPlainCopy(w256, mode)) {
      std::fill(d + X, d + X + W, color);
    } else {
      for (long long c = X; c < X + W; ++c) blendPixel(d[c], color, w256, mode);
    }
  }
}

namespace {

// Cuts a segment to the box [lo, hi] in both axes (Liang-Barsky); false
// when nothing of it is inside.
bool clipSegment(double& x1, double& y1, double& x2, double& y2, double lo, double hiX, double hiY) {
  // Each edge becomes a limit on the segment parameter t: entering edges (p < 0) raise t0 and
  // leaving edges lower t1. A segment parallel to an edge (p 0) is dropped only when it lies
  // outside that edge.
  double t0 = 0, t1 = 1, dx = x2 - x1, dy = y2 - y1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x1 - lo, hiX - x1, y1 - lo, hiY - y1};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
    } else {
      double t = q[i] / p[i];
      if (p[i] < 0) t0 = std::max(t0, t);
      else t1 = std::min(t1, t);
    }
  }
  if (t0 > t1) return false;
  // The new start goes into temporaries because the new end still needs the original x1 and y1.
  const double nx1 = x1 + t0 * dx, ny1 = y1 + t0 * dy;
  x2 = x1 + t1 * dx;
  y2 = y1 + t1 * dy;
  x1 = nx1;
  y1 = ny1;
  return true;
}

}  // namespace

void LICE_Line(LICE_IBitmap* dest, int x1, int y1, int x2, int y2, LICE_pixel color, float alpha, int mode,
               bool aa) {
  if (!usable(dest)) return;
  const int w256 = weight256(alpha);
  if (!w256) return;
  // Far-away ends are first cut to a margin around the bitmap so that a
  // wild coordinate never costs a walk over billions of pixels.
  const long long far = 4LL * LICE_MAX_DIM;
  if (std::llabs(x1) > far || std::llabs(y1) > far || std::llabs(x2) > far || std::llabs(y2) > far) {
    double a = x1, b = y1, c = x2, d = y2;
    // The box [-2, width+1] x [-2, height+1] reaches slightly past the bitmap, so cutting and
    // rounding there keeps the visible part while bounding the line's length.
    if (!clipSegment(a, b, c, d, -2, dest->getWidth() + 1.0, dest->getHeight() + 1.0)) return;
    x1 = (int)std::lround(a);
    y1 = (int)std::lround(b);
    x2 = (int)std::lround(c);
    y2 = (int)std::lround(d);
  }
  if (!aa) {
    // Integer Bresenham with one combined error term. Each step moves in x, y or both, both ends
    // are plotted, and plot drops points off the bitmap.
    int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
    int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
      plot(dest, x1, y1, color, w256, mode);
      if (x1 == x2 && y1 == y2) break;
      int e2 = 2 * err;
      if (e2 >= dy) { err += dy; x1 += sx; }
      if (e2 <= dx) { err += dx; y1 += sy; }
    }
    return;
  }
  // Wu: two pixels across the line per step, weighted by their coverage.
  const bool steep = std::abs(y2 - y1) > std::abs(x2 - x1);
  // Steep lines are transposed so the loop steps one pixel along the longer axis; the plot calls
  // swap the coordinates back.
  if (steep) { std::swap(x1, y1); std::swap(x2, y2); }
  // Orders the ends so that x increases.
  if (x1 > x2) { std::swap(x1, x2); std::swap(y1, y2); }
  const double grad = x2 == x1 ? 0.0 : (double)(y2 - y1) / (x2 - x1);
  for (int x = x1; x <= x2; ++x) {
    const double yy = y1 + grad * (x - x1);
    const double ip = std::floor(yy), fr = yy - ip;
    // The weight is split between the pixel at floor(yy) and the one after it. Example: yy 3.25 at
    // weight 256 gives 192 to row 3 and 64 to row 4.
    const int wa = (int)std::floor(w256 * (1.0 - fr) + 0.5), wb = (int)std::floor(w256 * fr + 0.5);
    const int iy = (int)ip;
    if (wa > 0) steep ? plot(dest, iy, x, color, wa, mode) : plot(dest, x, iy, color, wa, mode);
    if (wb > 0) steep ? plot(dest, iy + 1, x, color, wb, mode) : plot(dest, x, iy + 1, color, wb, mode);
  }
}

namespace {

// Shared by circles and arcs. It scans the ring's bounding box (radius plus one pixel) clipped to
// the bitmap, and weights each pixel by its distance from the circle of radius r.
void ringPixels(LICE_IBitmap* dest, float cx, float cy, float r, bool arc, double amin, double amax, LICE_pixel color,
                float alpha, int mode, bool aa) {
  if (!usable(dest) || !std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r) || r < 0) return;
  const int w256 = weight256(alpha);
  if (!w256) return;
  const double reach = r + 1.0;
  const double fx0 = std::max(0.0, std::floor(cx - reach)), fy0 = std::max(0.0, std::floor(cy - reach));
  const double fx1 = std::min<double>(dest->getWidth() - 1, std::ceil(cx + reach));
  const double fy1 = std::min<double>(dest->getHeight() - 1, std::ceil(cy + reach));
  if (fx1 < fx0 || fy1 < fy0) return;
  double span = amax - amin;
  if (span < 0) { std::swap(amin, amax); span = -span; }
  // A span of a full turn or more draws the whole circle, since the angle test could exclude
  // nothing.
  if (span >= 2 * M_PI - 1e-9) arc = false;
  for (int y = (int)fy0; y <= (int)fy1; ++y) {
    for (int x = (int)fx0; x <= (int)fx1; ++x) {
      const double dx = x - (double)cx, dy = y - (double)cy;
      // The pixel's distance from the ring. Anti-aliased rings fade linearly over one pixel on
      // each side; aliased rings keep pixels within half a pixel. Example: off 0.25 with aa at
      // full alpha gives weight 192.
      const double off = std::fabs(std::sqrt(dx * dx + dy * dy) - r);
      int w;
      if (aa) {
        if (off >= 1.0) continue;
        w = (int)std::floor(w256 * (1.0 - off) + 0.5);
      } else {
        if (off >= 0.5) continue;
        w = w256;
      }
      if (w <= 0) continue;
      if (arc) {
        // Angle 0 points straight up and grows clockwise in y-down memory; a pixel right of centre
        // is at pi/2. t is the angle past amin, wrapped into [0, 2*pi).
        double t = std::atan2(dx, -dy) - amin;  // 0 up, clockwise
        t = std::fmod(t, 2 * M_PI);
        if (t < 0) t += 2 * M_PI;
        if (t > span + 1e-9) continue;
      }
      plot(dest, x, y, color, w, mode);
    }
  }
}

}  // namespace

void LICE_Circle(LICE_IBitmap* dest, float cx, float cy, float r, LICE_pixel color, float alpha, int mode, bool aa) {
  ringPixels(dest, cx, cy, r, false, 0, 0, color, alpha, mode, aa);
}

void LICE_Arc(LICE_IBitmap* dest, float cx, float cy, float r, float minAngle, float maxAngle, LICE_pixel color,
              float alpha, int mode, bool aa) {
  // The angles are validated here because ringPixels does not check them; their order does not
  // matter, since ringPixels swaps them.
  if (!std::isfinite(minAngle) || !std::isfinite(maxAngle)) return;
  ringPixels(dest, cx, cy, r, true, minAngle, maxAngle, color, alpha, mode, aa);
}

void LICE_PutPixel(LICE_IBitmap* dest, int x, int y, LICE_pixel color, float alpha, int mode) {
  if (!usable(dest)) return;
  const int w256 = weight256(alpha);
  if (w256) plot(dest, x, y, color, w256, mode);
}

LICE_pixel LICE_GetPixel(const LICE_IBitmap* src, int x, int y) {
  // Pixels off the bitmap, or reads from an unusable bitmap, return 0, which cannot be told apart
  // from a stored 0 pixel.
  if (!usable(src) || x < 0 || y < 0 || x >= src->getWidth() || y >= src->getHeight()) return 0;
  return src->getBits()[(size_t)y * src->getRowSpan() + x];
}

void LICE_MultiplyAddRect(LICE_IBitmap* dest, int x, int y, int w, int h, float rsc, float gsc, float bsc, float asc,
                          float radd, float gadd, float badd, float aadd) {
  if (!usable(dest)) return;
  long long X = x, Y = y, W = w, H = h;
  if (!clipRect(dest, X, Y, W, H)) return;
  // Shifts of A, R, G, B within a pixel.
  const int shifts[4] = {0, 8, 16, 24};
  // Ordered to match shifts, so sc[0] and add[0] act on the low alpha byte.
  const double sc[4] = {asc, rsc, gsc, bsc}, add[4] = {aadd, radd, gadd, badd};
  for (long long r = Y; r < Y + H; ++r) {
    LICE_pixel* d = dest->getBits() + (size_t)r * dest->getRowSpan();
    for (long long c = X; c < X + W; ++c) {
      LICE_pixel out = 0;
      for (int i = 0; i < 4; ++i) {
        // Each channel becomes round(value * scale + add), clamped to 0..255. Example: 200 with
        // scale 0.5 and add 10 gives 110.
        double v = std::floor(chan(d[c], shifts[i]) * sc[i] + add[i] + 0.5);
        if (!(v > 0)) v = 0;  // also NaN
        if (v > 255) v = 255;
        out |= (LICE_pixel)v << shifts[i];
      }
      d[c] = out;
    }
  }
}
