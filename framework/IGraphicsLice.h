#pragma once
// The editor's drawing on a 32-bit back buffer through our imaging layer,
// and the process-wide bitmap cache.
//
// Pixel values: an IColor {A, R, G, B} is packed as A | R << 8 | G << 16 |
// B << 24 (the imaging layer's only layout); GetPoint unpacks the same way,
// and a window layer reads the back buffer (GetData, rows of exactly
// Width() pixels) with this layout.
//
// A platform backend derives from IGraphicsLice, supplies OSLoadBitmap, the
// window, text, prompt and dialog operations, and shows the back buffer.

#include <memory>
#include <mutex>
#include <vector>

#include "IGraphics.h"
#include "lice/lice.h"

// Images shared by every editor in the process, keyed by resource number;
// they live until the process (bundle) goes away. Every operation holds the
// cache's own recursive lock.
class BitmapStorage
{
public:
  struct BitmapKey
  {
    int id;  // resource number; -1 for images put in by RetainBitmap
    LICE_IBitmap* image;
    int retains;  // RetainBitmap calls not yet matched by ReleaseBitmap
  };

  BitmapStorage() = default;
  BitmapStorage(const BitmapStorage&) = delete;
  BitmapStorage& operator=(const BitmapStorage&) = delete;
  ~BitmapStorage();

  // Takes ownership. An entry with the same id or image stays as it is.
  void Add(LICE_IBitmap* image, int id = -1);
  // The first image with this id, in insertion order; null when none.
  LICE_IBitmap* Find(int id);
  // Counts one more holder of an image that RetainBitmap put in; an image
  // not in the cache is added with id -1.
  void Retain(LICE_IBitmap* image);
  // Drops one holder of a retained image and frees it when none is left.
  // Images loaded for a resource number are never freed here: every editor
  // of the process may still draw them. False when nothing was freed.
  bool Release(LICE_IBitmap* image);
  // Runs f under the cache lock (load-and-insert without a race).
  template <class F>
  auto Locked(F&& f)
  {
    std::lock_guard<std::recursive_mutex> g(mLock);
    return f();
  }
  int Count();

private:
  std::vector<std::unique_ptr<BitmapKey>> mBitmaps;
  std::recursive_mutex mLock;
};

// The process-wide cache.
BitmapStorage& GetBitmapCache();

class IGraphicsLice : public IGraphics
{
public:
  IGraphicsLice(IPlugBase* plug, int width, int height, int fps = 0);
  ~IGraphicsLice() override;

  bool PrepDraw() override;
  bool DrawBitmap(IBitmap* bitmap, IRECT* dest, int srcX, int srcY, const IChannelBlend* blend = nullptr) override;
  bool DrawRotatedBitmap(IBitmap* bitmap, int destCX, int destCY, double angle, int yOffset = 0,
                         const IChannelBlend* blend = nullptr) override;
  bool DrawRotatedMask(IBitmap* base, IBitmap* mask, IBitmap* top, int x, int y, double angle,
                       const IChannelBlend* blend = nullptr) override;
  bool DrawPoint(const IColor* color, float x, float y, const IChannelBlend* blend = nullptr,
                 bool antiAlias = false) override;
  bool ForcePixel(const IColor* color, int x, int y) override;
  bool DrawLine(const IColor* color, float x1, float y1, float x2, float y2, const IChannelBlend* blend = nullptr,
                bool antiAlias = false) override;
  bool DrawArc(const IColor* color, float cx, float cy, float r, float minAngle, float maxAngle,
               const IChannelBlend* blend = nullptr, bool antiAlias = false) override;
  bool DrawCircle(const IColor* color, float cx, float cy, float r, const IChannelBlend* blend = nullptr,
                  bool antiAlias = false) override;
  bool FillIRect(const IColor* color, IRECT* rect, const IChannelBlend* blend = nullptr) override;
  IColor GetPoint(int x, int y) override;
  void* GetData() override;
  IBitmap LoadIBitmap(int resourceId, const char* name, int nFrames = 1) override;
  IBitmap ScaleBitmap(IBitmap* bitmap, int w, int h) override;
  IBitmap CropBitmap(IBitmap* bitmap, IRECT* rect) override;
  bool DrawVerticalLine(const IColor* color, int xi, int yLo, int yHi) override;
  bool DrawHorizontalLine(const IColor* color, int yi, int xLo, int xHi) override;
  void RetainBitmap(IBitmap* bitmap) override;
  void ReleaseBitmap(IBitmap* bitmap) override;
  // Platform hook: the image of a resource (its base name in the plug-in's
  // resources), a new bitmap, or null when it cannot be loaded.
  virtual LICE_IBitmap* OSLoadBitmap(int resourceId, const char* name) = 0;

  // Same memory as GetData.
  void* GetBits() { return GetData(); }
  LICE_SysBitmap* GetBackBuffer() { return mBackBuffer.get(); }

  // The packed pixel value of a colour, and back.
  static LICE_pixel PackColor(const IColor* c);
  static IColor UnpackColor(LICE_pixel p);

  using IGraphics::DrawBitmap;
  using IGraphics::DrawHorizontalLine;
  using IGraphics::DrawVerticalLine;

protected:
  std::unique_ptr<LICE_SysBitmap> mBackBuffer;
  std::unique_ptr<LICE_MemBitmap> mScratch;
};

// The imaging layer's mode and weight for a blend (null: method 0, weight 1).
int LiceBlendMode(const IChannelBlend* blend, bool rotated = false);
float LiceBlendWeight(const IChannelBlend* blend);
