/*
 * Draws the editor with LICE into a back buffer that PrepDraw creates at the editor's size. Each
 * drawing method returns true without drawing when there is no back buffer, and bitmap blits are
 * clipped to mDrawArea. All editors share one bitmap cache guarded by a recursive mutex. Resource
 * bitmaps, keyed by non-negative ids, stay until the cache is destroyed. Scaled and cropped
 * bitmaps get id -1 and a retain count that RetainBitmap and ReleaseBitmap adjust. The blend
 * helpers turn an IChannelBlend into a LICE mode and weight; a null blend means an alpha copy at
 * full weight.
 */
#include "IGraphicsLice.h"

#include <algorithm>
#include <cmath>

// ---- bitmap cache ----

BitmapStorage::~BitmapStorage()
{
  std::lock_guard<std::recursive_mutex> g(mLock);
  // Deletes every image, including any that are still retained.
  for (auto& key : mBitmaps) delete key->image;
  mBitmaps.clear();
}

void BitmapStorage::Add(LICE_IBitmap* image, int id)
{
  if (!image) return;
  std::lock_guard<std::recursive_mutex> g(mLock);
  // One owning entry per image: a second would free it twice.
  for (auto& key : mBitmaps)
    if (key->image == image) return;
  // Resource ids (0 and up) start with no retains and Release never frees them; negative ids start
  // with one retain.
  mBitmaps.push_back(std::make_unique<BitmapKey>(BitmapKey{id, image, id < 0 ? 1 : 0}));
}

LICE_IBitmap* BitmapStorage::Find(int id)
{
  std::lock_guard<std::recursive_mutex> g(mLock);
  // Returns the first match, so Find(-1) gives whichever derived bitmap was added first.
  for (auto& key : mBitmaps)
    if (key->id == id) return key->image;
  return nullptr;
}

void BitmapStorage::Retain(LICE_IBitmap* image)
{
  if (!image) return;
  std::lock_guard<std::recursive_mutex> g(mLock);
  for (auto& key : mBitmaps)
  {
    if (key->image == image)
    {
      // Retaining a resource bitmap changes nothing.
      if (key->id < 0) ++key->retains;
      return;
    }
  }
  // An unknown image is taken into the cache with one retain; the recursive mutex lets Add lock
  // again here.
  Add(image, -1);
}

bool BitmapStorage::Release(LICE_IBitmap* image)
{
  std::lock_guard<std::recursive_mutex> g(mLock);
  for (auto it = mBitmaps.begin(); it != mBitmaps.end(); ++it)
  {
    BitmapKey& key = **it;
    if (key.image != image) continue;
    // Returns true only when the image was freed: an image retained twice drops from 2 to 1 on the
    // first Release and is deleted on the second.
    if (key.id >= 0 || --key.retains > 0) return false;
    delete key.image;
    mBitmaps.erase(it);
    return true;
  }
  return false;
}

int BitmapStorage::Count()
{
  std::lock_guard<std::recursive_mutex> g(mLock);
  return (int)mBitmaps.size();
}

BitmapStorage& GetBitmapCache()
{
  // Built on first use.
  static BitmapStorage s_bitmapCache;
  return s_bitmapCache;
}

// ---- blends and pixels ----

int LiceBlendMode(const IChannelBlend* blend, bool rotated)
{
  // Only rotated blits get bilinear filtering.
  const int filter = rotated ? LICE_BLIT_FILTER_BILINEAR : 0;
  // A null blend, or any method not listed, gives an alpha copy.
  switch (blend ? blend->mMethod : IChannelBlend::kBlendAlpha)
  {
    case IChannelBlend::kBlendClobber:
      return LICE_BLIT_MODE_COPY | filter;
    case IChannelBlend::kBlendAdd:
      return LICE_BLIT_MODE_ADD | LICE_BLIT_USE_ALPHA | filter;
    case IChannelBlend::kBlendColorDodge:
      return LICE_BLIT_MODE_DODGE | LICE_BLIT_USE_ALPHA | filter;
    default:
      return LICE_BLIT_MODE_COPY | LICE_BLIT_USE_ALPHA | filter;
  }
}

float LiceBlendWeight(const IChannelBlend* blend)
{
  return blend ? blend->mWeight : 1.0f;
}

LICE_pixel IGraphicsLice::PackColor(const IColor* c)
{
  // A null color gives a zero pixel.
  return c ? LICE_RGBA((unsigned)c->R, (unsigned)c->G, (unsigned)c->B, (unsigned)c->A) : 0;
}

IColor IGraphicsLice::UnpackColor(LICE_pixel p)
{
  // IColor takes alpha first, then red, green and blue.
  return IColor((int)LICE_GETA(p), (int)LICE_GETR(p), (int)LICE_GETG(p), (int)LICE_GETB(p));
}

namespace {

// A float coordinate as a pixel index; false for NaN and values far
// outside any bitmap, which the drawing then skips.
bool ToPixel(double v, int* out)
{
  // NaN fails the comparison, so it is rejected along with infinities and huge values.
  if (!(std::fabs(v) < 1e9)) return false;
  *out = (int)v;
  return true;
}

bool Finite(double a, double b = 0, double c = 0, double d = 0, double e = 0)
{
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(e);
}

}  // namespace

// ---- IGraphicsLice ----

IGraphicsLice::IGraphicsLice(IPlugBase* plug, int width, int height, int fps) : IGraphics(plug, width, height, fps)
{
}

IGraphicsLice::~IGraphicsLice() = default;

bool IGraphicsLice::PrepDraw()
{
  mBackBuffer = std::make_unique<LICE_SysBitmap>(mEditorWidth, mEditorHeight);
  mScratch = std::make_unique<LICE_MemBitmap>(0, 0);
  // False when the buffer did not come out at the editor's size.
  return mBackBuffer->getWidth() == mEditorWidth && mBackBuffer->getHeight() == mEditorHeight;
}

bool IGraphicsLice::DrawBitmap(IBitmap* bitmap, IRECT* dest, int srcX, int srcY, const IChannelBlend* blend)
{
  if (!bitmap || bitmap->IsEmpty() || !dest || !mBackBuffer) return true;
  const IRECT r = dest->Intersect(&mDrawArea);
  if (r.W() <= 0 || r.H() <= 0) return true;
  // The source offset moves by the amount clipped: dest L = 10 clipped to a draw area starting at
  // 30, with srcX = 0, reads source column 20 into dest column 30.
  LICE_Blit(mBackBuffer.get(), bitmap->mData, r.L, r.T, r.L - dest->L + srcX, r.T - dest->T + srcY, r.W(), r.H(),
            LiceBlendWeight(blend), LiceBlendMode(blend));
  return true;
}

bool IGraphicsLice::DrawRotatedBitmap(IBitmap* bitmap, int destCX, int destCY, double angle, int yOffset,
                                      const IChannelBlend* blend)
{
  if (!bitmap || bitmap->IsEmpty() || !mBackBuffer || !Finite(angle)) return true;
  const int W = bitmap->W, H = bitmap->H;
  // Centred on the destination point: W = 40 puts the left edge at destCX - 20.
  LICE_RotatedBlit(mBackBuffer.get(), bitmap->mData, destCX - W / 2, destCY - H / 2, W, H, 0.f, 0.f, (float)W,
                   (float)H, (float)angle, false, LiceBlendWeight(blend), LiceBlendMode(blend, true), 0.f,
                   (float)yOffset);
  return true;
}

bool IGraphicsLice::DrawRotatedMask(IBitmap* base, IBitmap* mask, IBitmap* top, int x, int y, double angle,
                                    const IChannelBlend* blend)
{
  if (!base || base->IsEmpty() || !mBackBuffer || !Finite(angle)) return true;
  if (!mScratch) mScratch = std::make_unique<LICE_MemBitmap>(0, 0);
  const int W = base->W, H = base->H;
  // The scratch bitmap takes on the base's size and pixels before the mask and top are drawn onto
  // it.
  LICE_Copy(mScratch.get(), base->mData);
  LICE_ClearRect(mScratch.get(), 0, 0, W, H, LICE_MASK_RGB, 0);
  // Degrees to radians: 90 gives about 1.5708.
  const float a = (float)(angle * M_PI / 180.0);
  // An odd width has no pixel boundary at its centre; turn about the one
  // half a pixel to the left.
  const float rotX = (W % 2) ? -0.5f : 0.f;
  // The mask is added first, then the top is copied over it, both turned about the centre.
  if (mask && !mask->IsEmpty())
    LICE_RotatedBlit(mScratch.get(), mask->mData, 0, 0, W, H, 0.f, 0.f, (float)W, (float)H, a, true, 1.f,
                     LICE_BLIT_MODE_ADD | LICE_BLIT_USE_ALPHA | LICE_BLIT_FILTER_BILINEAR, rotX, 0.f);
  if (top && !top->IsEmpty())
    LICE_RotatedBlit(mScratch.get(), top->mData, 0, 0, W, H, 0.f, 0.f, (float)W, (float)H, a, true, 1.f,
                     LICE_BLIT_MODE_COPY | LICE_BLIT_USE_ALPHA | LICE_BLIT_FILTER_BILINEAR, rotX, 0.f);
  const IRECT full(x, y, x + W, y + H);
  const IRECT r = full.Intersect(&mDrawArea);
  // The result is clipped to the draw area and placed as in DrawBitmap.
  if (r.W() > 0 && r.H() > 0)
    LICE_Blit(mBackBuffer.get(), mScratch.get(), r.L, r.T, r.L - x, r.T - y, r.W(), r.H(), LiceBlendWeight(blend),
              LiceBlendMode(blend));
  return true;
}

bool IGraphicsLice::DrawPoint(const IColor* color, float x, float y, const IChannelBlend* blend, bool)
{
  int px, py;
  // Adding 0.5 before truncating rounds non-negative coordinates to the nearest pixel: 3.6 gives
  // 4.
  if (!mBackBuffer || !ToPixel(x + 0.5, &px) || !ToPixel(y + 0.5, &py)) return true;
  LICE_PutPixel(mBackBuffer.get(), px, py, PackColor(color), LiceBlendWeight(blend), LiceBlendMode(blend));
  return true;
}

bool IGraphicsLice::ForcePixel(const IColor* color, int x, int y)
{
  if (!mBackBuffer || x < 0 || y < 0 || x >= mBackBuffer->getWidth() || y >= mBackBuffer->getHeight()) return true;
  // Written raw, with no blending; rows are getRowSpan pixels apart.
  mBackBuffer->getBits()[(size_t)y * mBackBuffer->getRowSpan() + x] = PackColor(color);
  return true;
}

bool IGraphicsLice::DrawLine(const IColor* color, float x1, float y1, float x2, float y2, const IChannelBlend* blend,
                             bool antiAlias)
{
  int a, b, c, d;
  // Coordinates are truncated, not rounded.
  if (!mBackBuffer || !ToPixel(x1, &a) || !ToPixel(y1, &b) || !ToPixel(x2, &c) || !ToPixel(y2, &d)) return true;
  LICE_Line(mBackBuffer.get(), a, b, c, d, PackColor(color), LiceBlendWeight(blend), LiceBlendMode(blend), antiAlias);
  return true;
}

bool IGraphicsLice::DrawArc(const IColor* color, float cx, float cy, float r, float minAngle, float maxAngle,
                            const IChannelBlend* blend, bool antiAlias)
{
  if (!mBackBuffer || !Finite(cx, cy, r, minAngle, maxAngle)) return true;
  LICE_Arc(mBackBuffer.get(), cx, cy, r, minAngle, maxAngle, PackColor(color), LiceBlendWeight(blend),
           LiceBlendMode(blend), antiAlias);
  return true;
}

bool IGraphicsLice::DrawCircle(const IColor* color, float cx, float cy, float r, const IChannelBlend* blend,
                               bool antiAlias)
{
  if (!mBackBuffer || !Finite(cx, cy, r)) return true;
  LICE_Circle(mBackBuffer.get(), cx, cy, r, PackColor(color), LiceBlendWeight(blend), LiceBlendMode(blend),
              antiAlias);
  return true;
}

bool IGraphicsLice::FillIRect(const IColor* color, IRECT* rect, const IChannelBlend* blend)
{
  if (!mBackBuffer || !rect) return true;
  // Not clipped to the draw area here; the whole rectangle goes to LICE.
  LICE_FillRect(mBackBuffer.get(), rect->L, rect->T, rect->W(), rect->H(), PackColor(color), LiceBlendWeight(blend),
                LiceBlendMode(blend));
  return true;
}

IColor IGraphicsLice::GetPoint(int x, int y)
{
  // With no back buffer, the result is the color unpacked from a zero pixel.
  return UnpackColor(mBackBuffer ? LICE_GetPixel(mBackBuffer.get(), x, y) : 0);
}

void* IGraphicsLice::GetData()
{
  return mBackBuffer ? mBackBuffer->getBits() : nullptr;
}

IBitmap IGraphicsLice::LoadIBitmap(int resourceId, const char* name, int nFrames)
{
  BitmapStorage& cache = GetBitmapCache();
  // The lock spans lookup and insertion, so each resource loads once.
  LICE_IBitmap* image = cache.Locked([&]() {
    LICE_IBitmap* img = cache.Find(resourceId);
    if (!img)
    {
      img = OSLoadBitmap(resourceId, name);
      if (img) cache.Add(img, resourceId);
    }
    return img;
  });
  // A failed load still returns a bitmap, with no data and at least one frame.
  if (!image) return IBitmap(nullptr, 0, 0, std::max(1, nFrames));
  return IBitmap(image, image->getWidth(), image->getHeight(), std::max(1, nFrames));
}

IBitmap IGraphicsLice::ScaleBitmap(IBitmap* bitmap, int w, int h)
{
  if (!bitmap || bitmap->IsEmpty() || w <= 0 || h <= 0) return IBitmap();
  auto img = std::make_unique<LICE_MemBitmap>();
  // An allocation that fails gives an empty bitmap.
  if (!img->resize(w, h)) return IBitmap();
  LICE_ScaledBlit(img.get(), bitmap->mData, 0, 0, w, h, 0.f, 0.f, (float)bitmap->W, (float)bitmap->H, 1.f,
                  LICE_BLIT_MODE_COPY | LICE_BLIT_FILTER_BILINEAR);
  IBitmap out(img.release(), w, h, bitmap->N);
  // The cache adopts the new image with one retain; ReleaseBitmap frees it.
  RetainBitmap(&out);
  return out;
}

IBitmap IGraphicsLice::CropBitmap(IBitmap* bitmap, IRECT* rect)
{
  if (!bitmap || bitmap->IsEmpty() || !rect || rect->W() <= 0 || rect->H() <= 0) return IBitmap();
  auto img = std::make_unique<LICE_MemBitmap>();
  if (!img->resize(rect->W(), rect->H())) return IBitmap();
  // Copies the rect's region of the source to the new bitmap's origin.
  LICE_Blit(img.get(), bitmap->mData, 0, 0, rect->L, rect->T, rect->W(), rect->H(), 1.f, LICE_BLIT_MODE_COPY);
  IBitmap out(img.release(), rect->W(), rect->H(), bitmap->N);
  RetainBitmap(&out);
  return out;
}

bool IGraphicsLice::DrawVerticalLine(const IColor* color, int xi, int yLo, int yHi)
{
  if (!mBackBuffer) return true;
  // Limited to both the editor size and the buffer size.
  const int w = std::min(mEditorWidth, mBackBuffer->getWidth()), h = std::min(mEditorHeight, mBackBuffer->getHeight());
  if (w <= 0 || h <= 0) return true;
  // Out-of-range ends are clamped to the edge: yLo = -5 and yHi = 10 fill rows 0 to 10. If yLo is
  // greater than yHi, nothing is drawn.
  const int x = std::clamp(xi, 0, w - 1), y1 = std::clamp(yLo, 0, h - 1), y2 = std::clamp(yHi, 0, h - 1);
  const LICE_pixel px = PackColor(color);
  LICE_pixel* bits = mBackBuffer->getBits();
  const int span = mBackBuffer->getRowSpan();
  for (int y = y1; y <= y2; ++y) bits[(size_t)y * span + x] = px;
  return true;
}

bool IGraphicsLice::DrawHorizontalLine(const IColor* color, int yi, int xLo, int xHi)
{
  if (!mBackBuffer) return true;
  const int w = std::min(mEditorWidth, mBackBuffer->getWidth()), h = std::min(mEditorHeight, mBackBuffer->getHeight());
  if (w <= 0 || h <= 0) return true;
  // Clamped the same way as DrawVerticalLine; if xLo is greater than xHi, nothing is drawn.
  const int y = std::clamp(yi, 0, h - 1), x1 = std::clamp(xLo, 0, w - 1), x2 = std::clamp(xHi, 0, w - 1);
  const LICE_pixel px = PackColor(color);
  LICE_pixel* row = mBackBuffer->getBits() + (size_t)y * mBackBuffer->getRowSpan();
  for (int x = x1; x <= x2; ++x) row[x] = px;
  return true;
}

void IGraphicsLice::RetainBitmap(IBitmap* bitmap)
{
  // Does nothing for a null bitmap or one without data.
  if (bitmap && bitmap->mData) GetBitmapCache().Retain(bitmap->mData);
}

void IGraphicsLice::ReleaseBitmap(IBitmap* bitmap)
{
  if (bitmap && bitmap->mData) GetBitmapCache().Release(bitmap->mData);
}
