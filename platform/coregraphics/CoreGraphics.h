// Bitmap contexts and images: the part of Core Graphics the editor uses to
// put its back buffer on the screen and that our AppKit layer draws into.
//
// Coordinates follow Core Graphics: user space is mapped by the current
// transformation matrix (CTM) to device space, whose origin is the bottom
// left of the bitmap with y going up. Memory row 0 is the top row.
// Images are always drawn upright into their rectangle, whatever the CTM's
// vertical direction (a simplification of Quartz, which mirrors them in a
// flipped context); only translations and axis-aligned scales are honoured.
#pragma once

#include <cstddef>
#include <cstdint>

#define KZ_CG_API __attribute__((visibility("default")))

typedef double CGFloat;

struct CGPoint {
  CGFloat x = 0, y = 0;
};
struct CGSize {
  CGFloat width = 0, height = 0;
};
struct CGRect {
  CGPoint origin;
  CGSize size;
};
struct CGAffineTransform {
  CGFloat a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat w, CGFloat h) {
  CGRect r;
  r.origin.x = x;
  r.origin.y = y;
  r.size.width = w;
  r.size.height = h;
  return r;
}

typedef struct CGContext* CGContextRef;
typedef struct CGImage* CGImageRef;
typedef struct CGColorSpace* CGColorSpaceRef;

typedef uint32_t CGImageAlphaInfo;
constexpr uint32_t kCGImageAlphaNone = 0;
constexpr uint32_t kCGImageAlphaPremultipliedLast = 1;
constexpr uint32_t kCGImageAlphaPremultipliedFirst = 2;
constexpr uint32_t kCGImageAlphaLast = 3;
constexpr uint32_t kCGImageAlphaFirst = 4;
constexpr uint32_t kCGImageAlphaNoneSkipLast = 5;
constexpr uint32_t kCGImageAlphaNoneSkipFirst = 6;
constexpr uint32_t kCGBitmapAlphaInfoMask = 0x1F;
constexpr uint32_t kCGBitmapByteOrderMask = 0x7000;
constexpr uint32_t kCGBitmapByteOrderDefault = 0;
constexpr uint32_t kCGBitmapByteOrder32Little = 2u << 12;
constexpr uint32_t kCGBitmapByteOrder32Big = 4u << 12;

extern "C" {
KZ_CG_API CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void);
KZ_CG_API void CGColorSpaceRelease(CGColorSpaceRef space);

// Only 8 bits per component, 32 bits per pixel. With data null the context
// allocates (and owns) zeroed memory. Gives null for any other layout.
KZ_CG_API CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height,
                                             size_t bitsPerComponent, size_t bytesPerRow,
                                             CGColorSpaceRef space, uint32_t bitmapInfo);
KZ_CG_API CGContextRef CGContextRetain(CGContextRef c);
KZ_CG_API void CGContextRelease(CGContextRef c);
KZ_CG_API void* CGBitmapContextGetData(CGContextRef c);
KZ_CG_API size_t CGBitmapContextGetWidth(CGContextRef c);
KZ_CG_API size_t CGBitmapContextGetHeight(CGContextRef c);
KZ_CG_API size_t CGBitmapContextGetBytesPerRow(CGContextRef c);
KZ_CG_API uint32_t CGBitmapContextGetBitmapInfo(CGContextRef c);

// A copy of the context's pixels as they are now.
KZ_CG_API CGImageRef CGBitmapContextCreateImage(CGContextRef c);
KZ_CG_API CGImageRef CGImageRetain(CGImageRef image);
KZ_CG_API void CGImageRelease(CGImageRef image);
KZ_CG_API size_t CGImageGetWidth(CGImageRef image);
KZ_CG_API size_t CGImageGetHeight(CGImageRef image);

KZ_CG_API void CGContextSaveGState(CGContextRef c);
KZ_CG_API void CGContextRestoreGState(CGContextRef c);
KZ_CG_API void CGContextTranslateCTM(CGContextRef c, CGFloat tx, CGFloat ty);
KZ_CG_API void CGContextScaleCTM(CGContextRef c, CGFloat sx, CGFloat sy);
KZ_CG_API CGAffineTransform CGContextGetCTM(CGContextRef c);
KZ_CG_API void CGContextClipToRect(CGContextRef c, CGRect rect);
KZ_CG_API CGRect CGContextGetClipBoundingBox(CGContextRef c);
KZ_CG_API void CGContextSetShouldAntialias(CGContextRef c, bool on);
KZ_CG_API void CGContextSetRGBFillColor(CGContextRef c, CGFloat r, CGFloat g, CGFloat b, CGFloat a);
KZ_CG_API void CGContextFillRect(CGContextRef c, CGRect rect);
// Source-over composite of the image, scaled (nearest pixel) to the rectangle.
KZ_CG_API void CGContextDrawImage(CGContextRef c, CGRect rect, CGImageRef image);
}

namespace kzcg {

// Integer rectangle in memory pixels (x right, y down), half open.
struct PixelBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// The user rectangle mapped through the CTM into memory pixels (edges
// rounded to the nearest pixel boundary), not clipped.
KZ_CG_API PixelBox UserRectToPixels(CGContextRef c, CGRect rect);
// The current clip in memory pixels (the whole bitmap when none is set).
KZ_CG_API PixelBox ClipPixels(CGContextRef c);
KZ_CG_API bool ShouldAntialias(CGContextRef c);
// Blends a colour through an 8-bit coverage mask whose top left lands on
// memory pixel (x, y); clipped to the context's clip.
KZ_CG_API void BlendCoverage(CGContextRef c, int x, int y, int w, int h, const uint8_t* coverage,
                             int coverageStride, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
// Reads memory pixel (x, y) as straight RGBA; false outside the bitmap.
KZ_CG_API bool ReadPixel(CGContextRef c, int x, int y, uint8_t rgba[4]);

}  // namespace kzcg
