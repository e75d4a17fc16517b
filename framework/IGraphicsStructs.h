#pragma once
// Plain records of the editor: rectangles, colours, text styles, bitmaps,
// blends and mouse modifiers.

#include <algorithm>
#include <string>

class LICE_IBitmap;

// An integer rectangle in editor pixels (origin top left). A rectangle whose
// four fields are all zero counts as empty.
struct IRECT
{
  int L = 0, T = 0, R = 0, B = 0;

  IRECT() = default;
  IRECT(int l, int t, int r, int b) : L(l), T(t), R(r), B(b) {}

  bool Empty() const { return L == 0 && T == 0 && R == 0 && B == 0; }
  int W() const { return R - L; }
  int H() const { return B - T; }
  bool operator==(const IRECT& o) const { return L == o.L && T == o.T && R == o.R && B == o.B; }
  bool operator!=(const IRECT& o) const { return !(*this == o); }

  IRECT Union(const IRECT* other) const
  {
    if (Empty()) return *other;
    if (other->Empty()) return *this;
    return IRECT(std::min(L, other->L), std::min(T, other->T), std::max(R, other->R), std::max(B, other->B));
  }

  // Inclusive at this rectangle's right and bottom edges, exclusive at the
  // other's: a rectangle that only touches this one's right or bottom edge
  // intersects it, not the other way round.
  bool Intersects(const IRECT* other) const
  {
    if (Empty() || other->Empty()) return false;
    return other->L <= R && L < other->R && other->T <= B && T < other->B;
  }

  IRECT Intersect(const IRECT* other) const
  {
    if (!Intersects(other)) return IRECT();
    return IRECT(std::max(L, other->L), std::max(T, other->T), std::min(R, other->R), std::min(B, other->B));
  }

  bool Contains(int x, int y) const { return !Empty() && x >= L && x < R && y >= T && y < B; }
};

struct IColor
{
  int A = 255, R = 0, G = 0, B = 0;

  IColor() = default;
  IColor(int a, int r, int g, int b) : A(a), R(r), G(g), B(b) {}
  bool operator==(const IColor& o) const { return A == o.A && R == o.R && G == o.G && B == o.B; }
  bool operator!=(const IColor& o) const { return !(*this == o); }
  bool Empty() const { return A == 0 && R == 0 && G == 0 && B == 0; }
};

const IColor COLOR_TRANSPARENT(0, 0, 0, 0);
const IColor COLOR_BLACK(255, 0, 0, 0);
const IColor COLOR_WHITE(255, 255, 255, 255);
const IColor COLOR_GRAY(255, 127, 127, 127);
const IColor COLOR_RED(255, 255, 0, 0);
const IColor COLOR_GREEN(255, 0, 255, 0);
const IColor COLOR_BLUE(255, 0, 0, 255);
const IColor DEFAULT_TEXT_COLOR = COLOR_BLACK;

constexpr int DEFAULT_TEXT_SIZE = 14;
constexpr const char* DEFAULT_FONT = "Arial";

// How a control's text is drawn.
struct IText
{
  enum EStyle
  {
    kStyleNormal = 0,
    kStyleBold = 1,
    kStyleItalic = 2,
  };
  enum EAlign
  {
    kAlignNear = 0,
    kAlignCenter = 1,
    kAlignFar = 2,
  };

  std::string mFont = DEFAULT_FONT;
  int mSize = DEFAULT_TEXT_SIZE;
  IColor mColor = DEFAULT_TEXT_COLOR;
  EStyle mStyle = kStyleNormal;
  EAlign mAlign = kAlignCenter;
  int mOrientation = 0;

  IText() = default;
  explicit IText(int size, const IColor* color = nullptr, const char* font = nullptr, EStyle style = kStyleNormal,
                 EAlign align = kAlignCenter, int orientation = 0)
    : mFont(font ? font : DEFAULT_FONT), mSize(size), mColor(color ? *color : DEFAULT_TEXT_COLOR), mStyle(style),
      mAlign(align), mOrientation(orientation)
  {
  }
};

// A loaded image: N frames stacked vertically in W x H pixels. The image
// belongs to the process-wide bitmap cache; copies never free it. An
// IBitmap without an image (a load that failed) draws nothing.
struct IBitmap
{
  LICE_IBitmap* mData = nullptr;
  int W = 0, H = 0, N = 1;

  IBitmap() = default;
  IBitmap(LICE_IBitmap* data, int w, int h, int n = 1) : mData(data), W(w), H(h), N(n) {}
  bool IsEmpty() const { return !mData || W <= 0 || H <= 0; }
  // Height of one frame (integer division), 0 for an empty bitmap.
  int FrameHeight() const { return IsEmpty() ? 0 : (N > 1 ? H / N : H); }
};

// How a bitmap, fill or line is drawn: method and weight (0..1).
struct IChannelBlend
{
  enum EBlendMethod : int  // any other value draws as kBlendAlpha
  {
    kBlendAlpha = 0,    // copy, blended by the source's alpha (the default)
    kBlendClobber = 1,  // copy that overwrites the destination
    kBlendAdd = 2,      // additive
    kBlendColorDodge = 3,
  };

  EBlendMethod mMethod = kBlendAlpha;
  float mWeight = 1.0f;

  IChannelBlend() = default;
  IChannelBlend(EBlendMethod method, float weight = 1.0f) : mMethod(method), mWeight(weight) {}
};

// Mouse modifiers: left button, right button (or Command), Shift, Control,
// Option.
struct IMouseMod
{
  bool L = false, R = false, S = false, C = false, A = false;

  IMouseMod() = default;
  IMouseMod(bool l, bool r = false, bool s = false, bool c = false, bool a = false) : L(l), R(r), S(s), C(c), A(a) {}
};

// Drag direction of knobs and spinners.
enum EDirection
{
  kVertical = 0,
  kHorizontal = 1,
};
