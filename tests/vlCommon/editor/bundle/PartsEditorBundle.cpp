// A test plug-in whose editor shows every shared editor part: needle meters,
// dB readouts and labels in both bitmap fonts, LEDs, a radio group, command
// buttons, the preset name and a preset menu. Choosing a preset (from the
// menu or with the step buttons) shows its name and reports the entry index
// to the host as the Gain parameter (index / 10), so kzhost can see it.
#include <mutex>
#include <string>

#include "ADFont.h"
#include "IGraphicsCocoa.h"
#include "IGraphicsMac.h"
#include "IPlugAU.h"
#include "IPopupControl.h"
#include "TestPlug.h"
#include "VLCommandCodes.h"
#include "VLControls.h"
#include "vl_formatters.h"

IPLUG_COCOA_VIEW_CLASSES(PartsEditor, VL);

namespace {

constexpr int kWidth = 360, kHeight = 230;
// The meters and readouts are clamped to this range, so they never get zero or an unbounded
// amplitude.
const double kLow = 1.0023052380778996e-05, kHigh = 99770.00638225533;  // 10^-4.995, 10^4.995

class PartsEditorPlug : public TestPlugOf<IPlugAU>
{
public:
  // Loads the bitmap fonts before any text control that uses their metrics is built.
  explicit PartsEditorPlug(IPlugInstanceInfo info) : TestPlugOf<IPlugAU>("2-2", 1, std::move(info))
  {
    LoadBitmapFonts();
    auto* g = new IGraphicsMac(this, kWidth, kHeight, 30);
    g->mBundleIdentifier = KZ_BUNDLE_ID;
    g->AttachBackground(100, "../img/parts_bg.png");
    IBitmap needle = g->LoadIBitmap(101, "../img/parts_needle.png", 220);
    IBitmap led = g->LoadIBitmap(102, "../img/parts_led.png", 31);
    IBitmap radio[3] = {g->LoadIBitmap(103, "../img/parts_radio_in.png", 2),
                        g->LoadIBitmap(104, "../img/parts_radio_gr.png", 2),
                        g->LoadIBitmap(105, "../img/parts_radio_out.png", 2)};
    IBitmap prev = g->LoadIBitmap(106, "../img/parts_prev.png", 2);
    IBitmap next = g->LoadIBitmap(107, "../img/parts_next.png", 2);
    IBitmap menu = g->LoadIBitmap(108, "../img/parts_menu.png", 2);
    IBitmap mini = g->LoadIBitmap(112, "../img/font_bmmini_6.png", 1);
    IBitmap arial = g->LoadIBitmap(116, "../img/font_arial_10.png", 1);
    // The same flag triples as in the font tests: centred both ways, left and vertically centred,
    // and natural size.
    const textflags centred{1, 1, 4}, left{0, 1, 4}, natural{0, 0, 2};

    // Two needle meters with their readouts and labels.
    for (int i = 0; i < 2; ++i)
    {
      // The two meter columns start at x 12 and 124, with the readout and label on one row below
      // each needle.
      const int x = 12 + i * 112;
      auto* m = new IMeterBitmapControl(this, x, 12, 0, i, &needle);
      m->SetMapping(amp2Pixel);
      m->Clamp(kLow, kHigh);
      IRECT rr(x, 70, x + 40, 82);
      auto* r = new IMeterBitmapTextControl(this, &rr, &fontBmMini6, &mini, centred, nullptr, "");
      r->Clamp(kLow, kHigh);
      // Only the second needle and its readout are switched to gain-reduction display.
      if (i == 1)
      {
        m->SetMeterType(IMeterBitmapControl::kGainReductionMeter);
        r->SetMeterType(IMeterBitmapTextControl::kGainReductionMeter);
      }
      // Both are reset before their first value arrives from the plug-in.
      m->reset();
      r->reset();
      mNeedles[i] = m;
      mReadouts[i] = r;
      g->AttachControl(m);
      g->AttachControl(r);
      IRECT lr(x + 44, 70, x + 96, 82);
      g->AttachControl(new IBitmapTextControl(this, &lr, &fontBmMini6, &mini, centred, nullptr, i ? "Gain" : "Level"));
    }

    // Three LEDs.
    const char* ledNames[3] = {"Clip", "Lim", "Off"};
    for (int i = 0; i < 3; ++i)
    {
      auto* l = new IAnimBitmapControl(this, 244 + i * 36, 12, -1, &led);
      mLeds[i] = l;
      g->AttachControl(l);
      IRECT lr(232 + i * 36, 27, 270 + i * 36, 35);
      g->AttachControl(new IBitmapTextControl(this, &lr, &fontBmMini6, &mini, centred, nullptr, ledNames[i]));
    }

    // Meter source: a radio group sending notices 34, 35, 36.
    for (int i = 0; i < 3; ++i)
      g->AttachControl(mRadio[i] = new IRadioSwitchControl(this, 236 + i * 38, 42, 34 + i, &radio[i], 100));

    // Preset stepping, the preset menu and the preset's name.
    g->AttachControl(new ITriggerControl(this, 236, 66, kCmdPrevious, &prev));
    g->AttachControl(new ITriggerControl(this, 258, 66, kCmdNext, &next));
    mPresets = new IPopupControl(this, 284, 66, -1, &menu, kPresetMenuIdBase);
    // Entries with code 1025 are plain commands. Entries with code 1024 carry a preset file. <SEP>
    // adds a separator, and <SUB> and </SUB> open and close nested submenus.
    VLMenuEntries e;
    e.AddItem("Refresh", 1025);
    e.AddItem("<SEP>");
    e.AddItem("Default settings", 1024, "/presets/Default.kzp");
    e.AddItem("<SEP>");
    e.AddItem("<SUB>Factory Presets");
    e.AddItem("Glue", 1024, "/presets/Factory/Glue.kzp");
    e.AddItem("Punch", 1024, "/presets/Factory/Punch.kzp");
    e.AddItem("<SUB>Mastering");
    e.AddItem("Gentle", 1024, "/presets/Factory/Mastering/Gentle.kzp");
    e.AddItem("</SUB>");
    e.AddItem("</SUB>");
    mPresets->ReplaceItems(std::move(e));
    g->AttachControl(mPresets);
    IRECT nr(236, 86, 356, 100);
    IColor white(255, 235, 235, 230);
    IText style(12, &white, "Arial", IText::kStyleNormal, IText::kAlignNear);
    g->AttachControl(mName = new ITextControlEx(this, &nr, &style, "Default settings"));
    // "Default settings" is the third entry added, at index 2, matching the name shown and mPath.
    mPresets->selectedItem = 2;

    // Every glyph of both fonts, and an info line.
    const char* rows[3] = {"!\"#$%&'()*+,-./0123456789:;<=>?@", "ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`",
                           "abcdefghijklmnopqrstuvwxyz{|}~"};
    // The three rows together hold all 94 glyphs from '!' to '~', drawn once in each font.
    for (int i = 0; i < 3; ++i)
    {
      IRECT r(12, 106 + i * 10, 220, 114 + i * 10);
      g->AttachControl(new IBitmapTextControl(this, &r, &fontBmMini6, &mini, natural, nullptr, rows[i]));
      IRECT a(12, 140 + i * 16, 350, 154 + i * 16);
      g->AttachControl(new IBitmapTextControl(this, &a, &fontArial10, &arial, natural, nullptr, rows[i]));
    }
    IRECT infoRect(12, 206, 350, 222);
    g->AttachControl(
        new IBitmapTextControl(this, &infoRect, &fontBmMini6, &mini, left, nullptr, "KZ parts 1.0  In -06.0 dB  Gain -03.1 dB  50%"));

    // Values are pushed only after the graphics are attached.
    AttachGraphics(g);
    MakeDefaultPreset("-", 1);

    // Values as the meter update would bring them.
    mNeedles[0]->SetValueFromPlug(0.5);
    mReadouts[0]->SetValueFromPlug(0.5);
    mNeedles[1]->SetValueFromPlug(0.7);
    mReadouts[1]->SetValueFromPlug(0.7);
    mLeds[0]->SetValueFromPlug(1.0);
    mLeds[1]->SetValueFromPlug(1.0);
    mLeds[2]->SetValueFromPlug(0.0);
    mRadio[0]->SetValueFromPlug(1.0);
  }

  // Runs the base handling first. A load takes the menu's current selection, while previous and
  // next step from the last loaded file in mPath.
  void OnGUIParamChange(int code) override
  {
    TestPlugOf<IPlugAU>::OnGUIParamChange(code);
    const char* file = nullptr;
    if (code == kCmdLoadItem)
      file = mPresets->FileOf(mPresets->selectedItem);
    else if (code == kCmdPrevious)
      file = mPresets->GetPreviousItemFile(mPath.c_str());
    else if (code == kCmdNext)
      file = mPresets->GetNextItemFile(mPath.c_str());
    // With no file found, nothing changes: not the path, the name or the reported gain.
    if (!file) return;
    mPath = file;
    const int sel = mPresets->selectedItem;
    mName->SetTextFromPlug(mPresets->Items().itemLabels[(size_t)sel].c_str());
    // The entry index is reported through Gain as index / 10. The default entry at index 2, for
    // example, reports 0.2.
    const double v = sel / 10.0;
    GetParam(testplug::kGain)->SetNormalized(v);
    InformHostOfParamChange(testplug::kGain, v);
  }

  void OnParamChange(int idx) override
  {
    TestPlugOf<IPlugAU>::OnParamChange(idx);
    // A new meter source: the readouts start over.
    if (idx >= 34 && idx <= 36)
      for (auto* r : mReadouts) r->SetValueFromPlug(-1.0);
  }

private:
  IMeterBitmapControl* mNeedles[2] = {};
  IMeterBitmapTextControl* mReadouts[2] = {};
  IAnimBitmapControl* mLeds[3] = {};
  IRadioSwitchControl* mRadio[3] = {};
  IPopupControl* mPresets = nullptr;
  ITextControlEx* mName = nullptr;
  std::string mPath = "/presets/Default.kzp";
};

}  // namespace

IPlugAU* MakePlug()
{
  // The static recursive mutex makes plug-in constructions run one at a time, and the same thread
  // may take it again while a construction is under way.
  static std::recursive_mutex m;
  std::lock_guard<std::recursive_mutex> lock(m);
  return new PartsEditorPlug(IPlugInstanceInfo{KZ_BUNDLE_ID, KZ_VIEW_FACTORY});
}

// The two-step paste lets KZ_BUNDLE_SYMBOL expand before it is joined, so the entry points get the
// bundle's own names.
#define KZ_JOIN2(a, b) a##b
#define KZ_JOIN(a, b) KZ_JOIN2(a, b)

// The component entry and the view entry below both hand their call straight to IPlugAU.
KZ_EXPORT ComponentResult KZ_JOIN(KZ_BUNDLE_SYMBOL, _Entry)(ComponentParameters* params, void* storage)
{
  return IPlugAU::IPlugAUEntry(params, storage);
}

KZ_EXPORT ComponentResult KZ_JOIN(KZ_BUNDLE_SYMBOL, _ViewEntry)(ComponentParameters* params, void* storage)
{
  return IPlugAU::IPlugAUCarbonViewEntry(params, storage);
}
