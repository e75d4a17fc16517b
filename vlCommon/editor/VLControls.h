#pragma once
// The product line's own editor controls: needle meters, dB readouts and
// labels in a bitmap font, fading LEDs, radio groups, command buttons and the
// preset name display.
//
// Drawing and mouse handling run on the editor's thread. The meter values
// come from the plug-in's meter update on the audio thread through
// SetValueFromPlug; everything that path touches is atomic.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "ADFont.h"
#include "IControl.h"
#include "vl_parameter.h"  // conv_V2dB

class LICE_MemBitmap;

// Maps a meter value to a fractional film-strip frame (1 .. N), as
// amp2Pixel (vl_formatters.h) does.
typedef void (*VLMeterMapFunc)(double* value, double* position);

// A needle meter: one frame of a film strip chosen by the mapped value.
class IMeterBitmapControl : public IBitmapControl
{
public:
  enum EMeterType
  {
    kLevelMeter = 0,          // rests at 0
    kGainReductionMeter = 1,  // rests at 1.0 (0 dB)
  };

  IMeterBitmapControl(IPlugBase* plug, int x, int y, int row, int channel, IBitmap* bitmap,
                      IChannelBlend::EBlendMethod method = IChannelBlend::kBlendAlpha);

  bool Draw(IGraphics* g) override;
  // Values at or below the lower clamp bound are ignored; a negative value
  // resets the meter to rest.
  void SetValueFromPlug(double value) override;
  // Value to rest, position mapped, marked for drawing.
  void reset();

  void SetMeterType(EMeterType type) { mType.store(type, std::memory_order_relaxed); }
  EMeterType GetMeterType() const { return mType.load(std::memory_order_relaxed); }
  void SetMapping(VLMeterMapFunc f) { mMap.store(f, std::memory_order_relaxed); }
  // The frame (1 .. N) the next Draw shows for the current value.
  int CurrentFrame() const;
  int Row() const { return mRow; }
  int Channel() const { return mChannel; }

protected:
  double RestValue() const { return GetMeterType() == kGainReductionMeter ? 1.0 : 0.0; }

  std::atomic<EMeterType> mType{kLevelMeter};
  int mRow, mChannel;
  std::atomic<VLMeterMapFunc> mMap{nullptr};
  std::atomic<double> mPosition{0.0};
};

// A text in a bitmap font (an ADFONT over a font strip).
class IBitmapTextControl : public ITextControl
{
public:
  // A strip is required; the font is borrowed. A colour that is not all zero
  // tints a private copy of the strip (its components added to every pixel).
  IBitmapTextControl(IPlugBase* plug, IRECT* rect, ADFONT* font, IBitmap* strip, const textflags& flags,
                     const IColor* color, const char* text);
  ~IBitmapTextControl() override;

  bool Draw(IGraphics* g) override;
  // Its glyphs come from the strip and stay inside the rectangle.
  IRECT GetDrawReach() override { return mDrawRect; }

  const ADFONT* GetFont() const { return mFont; }
  const textflags& GetFlags() const { return mFlags; }

protected:
  ADFONT* mFont;
  IBitmap mStrip;
  textflags mFlags;
  IColor mColor;
  std::unique_ptr<LICE_MemBitmap> mTinted;
};

// A peak-hold dB readout: " --- " at rest, else "+03.2" / "-12.5".
class IMeterBitmapTextControl : public IBitmapTextControl
{
public:
  using EMeterType = IMeterBitmapControl::EMeterType;
  static constexpr EMeterType kLevelMeter = IMeterBitmapControl::kLevelMeter;
  static constexpr EMeterType kGainReductionMeter = IMeterBitmapControl::kGainReductionMeter;

  IMeterBitmapTextControl(IPlugBase* plug, IRECT* rect, ADFONT* font, IBitmap* strip, const textflags& flags,
                          const IColor* color, const char* text);

  // Any click clears the hold.
  void OnMouseDown(int x, int y, IMouseMod* mod) override;
  bool Draw(IGraphics* g) override;
  void SetValueFromPlug(double value) override;
  void reset();

  void SetMeterType(EMeterType type) { mType.store(type, std::memory_order_relaxed); }
  EMeterType GetMeterType() const { return mType.load(std::memory_order_relaxed); }
  double GetHeld() const { return mHeld.load(std::memory_order_relaxed); }
  // Updates the hold from the value as drawing does, and writes the text the
  // readout shows into buf (at least 16 bytes).
  void UpdateText(char* buf, size_t size);

  // The text for a held value within a clamp range (" --- " outside it).
  static void FormatHeld(double held, double lo, double hi, char* buf, size_t size);

protected:
  double RestValue() const { return GetMeterType() == kGainReductionMeter ? 1.0 : 0.0; }

  std::atomic<double> mHeld{0.0};
  std::atomic<EMeterType> mType{kLevelMeter};
};

// An LED (or any strip) that moves frame by frame towards its first or last
// frame as its value goes off or on, taking `mSpeed` ms for the whole way.
class IAnimBitmapControl : public IBitmapControl
{
public:
  using IBitmapControl::IBitmapControl;

  bool Draw(IGraphics* g) override;

  double mPosition = 0.0;      // 1 .. frames in use
  double mSpeed = 250.0;       // ms from the first to the last frame
  double mFrameFactor = 1.0;   // share of the strip's frames in use
  int64_t mLastTick = -1;      // GetTickCount of the last drawing; -1 none
  int LastFrame() const { return mLastFrame; }

protected:
  int mLastFrame = 1;
};

// One of a group of buttons of which only one is on. Its parameter index is
// the code it sends through SetParameterFromGUI.
class IRadioSwitchControl : public ISwitchControl
{
public:
  IRadioSwitchControl(IPlugBase* plug, int x, int y, int paramIdx, IBitmap* bitmap, int groupId,
                      IChannelBlend::EBlendMethod method = IChannelBlend::kBlendAlpha);

  void OnMouseDown(int x, int y, IMouseMod* mod) override;
  void OnMouseDblClick(int, int, IMouseMod*) override {}

  int mGroupId;
};

// A button that sends its parameter index (a command code) when released,
// wherever the pointer is then.
class ITriggerControl : public ISwitchControl
{
public:
  using ISwitchControl::ISwitchControl;

  void OnMouseDown(int x, int y, IMouseMod* mod) override;
  void OnMouseUp(int x, int y, IMouseMod* mod) override;
};

// A text that redraws only when it changes.
class ITextControlEx : public ITextControl
{
public:
  ITextControlEx(IPlugBase* plug, IRECT* rect, IText* style, const char* text);
};

// Moves a step between 1 and 100 like IAnimBitmapControl and hands it to
// DrawStep; draws its bitmap when that returns true.
class IAnimDrawControl : public IControl
{
public:
  IAnimDrawControl(IPlugBase* plug, IRECT* rect, IBitmap* bitmap, double speedMs = 250.0);

  bool Draw(IGraphics* g) override;
  virtual bool DrawStep(IGraphics* g, int step) = 0;

protected:
  IBitmap mBitmap;
  double mPosition = 0.0;
  double mSpeed;
  int64_t mLastTick = -1;
};
