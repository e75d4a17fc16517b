// The custom controls: needle frames, readout texts, LED timing, radio
// groups, trigger buttons and the name display.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "VLCommandCodes.h"
#include "VLControls.h"
#include "editor_rig.h"
#include "vl_formatters.h"

using namespace editorparts;

namespace
{

const double kLow = std::pow(10.0, -4.995), kHigh = std::pow(10.0, 4.995);

class Controls : public ::testing::Test
{
protected:
  // Loads the fonts before every test. FontStrip reads glyph widths and offsets from the loaded
  // font to lay out its strip, and the readouts draw with that font.
  void SetUp() override { LoadBitmapFonts(); }
};

}  // namespace

// Each case builds a fresh rig, sends one value as if from the plug-in, draws a frame and reads
// back the needle frame. A value of -1 sends the control back to rest. The inverted case shows
// frame 99, which is 220 - 122 + 1: the 0.5 frame counted from the other end of the 220-frame
// strip.
TEST_F(Controls, NeedleFramesForAmplitudes)
{
  struct Case
  {
    IMeterBitmapControl::EMeterType type;
    double value;  // -1: reset to rest
    bool inverted;
    int frame;
  };
  const Case cases[] = {
    {IMeterBitmapControl::kLevelMeter, -1, false, 1},           // level at rest
    {IMeterBitmapControl::kGainReductionMeter, -1, false, 166},  // gain at rest: 0 dB
    {IMeterBitmapControl::kLevelMeter, 1.0, false, 166},
    {IMeterBitmapControl::kLevelMeter, 0.5, false, 122},  // -6.0 dB
    {IMeterBitmapControl::kLevelMeter, 0.1, false, 77},   // -20 dB
    {IMeterBitmapControl::kLevelMeter, 2.0, false, 210},  // +6.0 dB
    {IMeterBitmapControl::kLevelMeter, 1e-4, false, 1},   // below the scale
    {IMeterBitmapControl::kLevelMeter, 1e6, false, 220},  // clamped to the top
    {IMeterBitmapControl::kLevelMeter, 0.5, true, 99},
    {IMeterBitmapControl::kGainReductionMeter, 0.5, false, 122},
  };
  for (const Case& c : cases)
  {
    // A fresh rig for each case, so no held value or drawn frame carries over from the case
    // before.
    Rig rig;
    // The strip has 220 frames, each 4 x 2 pixels. Each pixel's red channel holds its frame
    // number, so FrameAt reads the drawn frame straight off the screen. The background reads as 0.
    IBitmap strip = rig.Strip("needle", 4, 2, 220);
    // Every expected frame in the table assumes a 220-frame strip, so the test stops here if the
    // strip loaded with any other count.
    ASSERT_EQ(strip.N, 220);
    auto* m = rig.Add(new IMeterBitmapControl(rig.plug.get(), 10, 10, 0, 1, &strip));
    m->SetMapping(amp2Pixel);
    m->Clamp(kLow, kHigh);
    m->SetMeterType(c.type);
    m->SetInvertedGraphics(c.inverted);
    // Attach comes before the value, so the value reaches an open editor the same way a plug-in
    // update would.
    rig.Attach();
    rig.g->SetControlFromPlug(1, c.value);
    rig.g->Frame();
    // Checks the top-left corner (10, 10). The next line checks the bottom-right corner (13, 11)
    // of the 4 x 2 cell, so the whole cell must come from one frame.
    EXPECT_EQ(rig.FrameAt(10, 10), c.frame) << c.value << " type " << c.type;
    EXPECT_EQ(rig.FrameAt(13, 11), c.frame);
  }
}

TEST_F(Controls, NeedleIgnoresTheLowerBoundAndResetsOnNegative)
{
  Rig rig;
  IBitmap strip = rig.Strip("needle", 4, 2, 220);
  auto* m = rig.Add(new IMeterBitmapControl(rig.plug.get(), 10, 10, 0, 1, &strip));
  m->SetMapping(amp2Pixel);
  m->Clamp(kLow, kHigh);
  rig.Attach();
  m->SetValueFromPlug(0.5);
  rig.g->Frame();
  EXPECT_EQ(rig.FrameAt(10, 10), 122);
  // Once 0.5 is shown, this value and the NaN on the next line must both leave the needle and the
  // stored value where they were.
  m->SetValueFromPlug(kLow);  // exactly the lower bound: ignored
  m->SetValueFromPlug(NAN);
  rig.g->Frame();
  EXPECT_EQ(rig.FrameAt(10, 10), 122);
  // Exactly 0.5, so neither ignored value changed the stored value, even partly.
  EXPECT_EQ(m->GetValue(), 0.5);
  // A negative value resets to rest rather than being ignored. Rest is frame 1, and the stored
  // value becomes the clamped lower bound.
  m->SetValueFromPlug(-1.0);
  rig.g->Frame();
  EXPECT_EQ(rig.FrameAt(10, 10), 1);
  EXPECT_EQ(m->GetValue(), kLow) << "the rest value, clamped";
}

TEST_F(Controls, ReadoutTexts)
{
  using T = IMeterBitmapTextControl;
  // values lists what the plug-in sends, with a frame drawn after each one. text is the
  // five-character string expected at the end.
  struct Case
  {
    const char* what;
    T::EMeterType type;
    std::vector<double> values;  // a frame is drawn after each
    const char* text;
  };
  // Worked examples: 0.99999 is -0.0000869 dB and prints +00.0, not -00.0. 1.004 is +0.035 dB.
  // 0.9942 is -0.0505 dB and goes to -00.1. 1e5 is +100 dB, past kHigh, so it shows the blank "
  // --- ".
  const Case cases[] = {
    {"level at rest", T::kLevelMeter, {}, " --- "},
    {"-inf: silence is ignored", T::kLevelMeter, {0.0}, " --- "},
    {"a level", T::kLevelMeter, {0.5}, "-06.0"},
    {"holds the peak", T::kLevelMeter, {0.5, 0.25}, "-06.0"},
    {"+3 dB", T::kLevelMeter, {1.4125375446}, "+03.0"},
    {"0 dB", T::kLevelMeter, {1.0}, "+00.0"},
    {"rounds to zero from below", T::kLevelMeter, {0.99999}, "+00.0"},
    {"rounds to zero from above", T::kLevelMeter, {1.004}, "+00.0"},
    {"half a step rounds away from zero", T::kLevelMeter, {0.9942}, "-00.1"},
    {"-12.5 dB", T::kLevelMeter, {std::pow(10.0, -12.5 / 20)}, "-12.5"},
    {"bottom of the range", T::kLevelMeter, {std::pow(10.0, -99.86 / 20)}, "-99.9"},
    {"clip: above the range", T::kLevelMeter, {1e5}, " --- "},
    {"cleared by -1", T::kLevelMeter, {0.5, -1}, " --- "},
    {"gain at rest", T::kGainReductionMeter, {}, "+00.0"},
    {"gain holds the minimum", T::kGainReductionMeter, {0.5, 0.8}, "-06.0"},
    {"gain above 0 dB stays at rest", T::kGainReductionMeter, {1.5}, "+00.0"},
    {"gain cleared by -1", T::kGainReductionMeter, {0.5, -1}, "+00.0"},
  };
  for (const Case& c : cases)
  {
    Rig rig;
    IBitmap strip = rig.FontStrip(fontBmMini6, 8);
    IRECT r(10, 30, 40, 38);
    auto* ro = rig.Add(new T(rig.plug.get(), &r, &fontBmMini6, &strip, {1, 1, 4}, nullptr, ""));
    // Clamped to the same ±99.9 dB range as the needle. This is what makes 1e5 fall outside the
    // range.
    ro->Clamp(kLow, kHigh);
    ro->SetMeterType(c.type);
    // Starts each case from rest. A level meter rests on " --- " and a gain meter rests on
    // "+00.0".
    ro->reset();
    rig.Attach();
    for (double v : c.values)
    {
      rig.g->SetControlFromPlug(1, v);
      rig.g->Frame();
    }
    // One more frame after the values, so a case with an empty list still draws its rest text
    // once.
    rig.g->Frame();
    EXPECT_STREQ(ro->GetText(), c.text) << c.what;
  }
}

TEST_F(Controls, ReadoutHoldsAPeakArrivingBetweenFramesAndAClickClearsIt)
{
  Rig rig;
  IBitmap strip = rig.FontStrip(fontBmMini6, 8);
  IRECT r(10, 30, 40, 38);
  auto* ro = rig.Add(new IMeterBitmapTextControl(rig.plug.get(), &r, &fontBmMini6, &strip, {1, 1, 4}, nullptr, ""));
  ro->Clamp(kLow, kHigh);
  rig.Attach();
  ro->SetValueFromPlug(0.5);
  // Both values arrive before any frame is drawn. The readout must keep the higher 0.5 rather than
  // show only the 0.25 that came last.
  ro->SetValueFromPlug(0.25);  // before the editor drew the 0.5
  rig.g->Frame();
  EXPECT_STREQ(ro->GetText(), "-06.0");
  // Drawn from the strip, centred: "-06.0" is 4 + 5 + 5 + 2 + 5 = 21 wide.
  EXPECT_EQ(rig.g->GetPoint(14, 30).R, '-' - 33 + 1);
  // Each glyph pixel holds the glyph index + 1 in red, and the index is the character minus 33.
  // The text is centred in the 30-pixel rect: (30 - 21) / 2 puts it at x 14. The 4-wide "-" then
  // puts the first "0" at x 18.
  EXPECT_EQ(rig.g->GetPoint(18, 30).R, '0' - 33 + 1);
  // A click inside the readout drops the held peak, so the next frame shows the blank text.
  rig.g->Click(20, 33);
  rig.g->Frame();
  EXPECT_STREQ(ro->GetText(), " --- ");
  // After the click, a lower level is shown as it is. It is not compared against the cleared 0.5.
  ro->SetValueFromPlug(0.1);
  rig.g->Frame();
  EXPECT_STREQ(ro->GetText(), "-20.0");
}

TEST_F(Controls, ReadoutNeverPrintsAPlusBeforeAMinus)
{
  char buf[32];
  // Sweeps -0.2 to +0.2 dB in steps of 0.0001 dB, where the sign and the rounding to one decimal
  // meet. For example, i = -500 gives -0.05 dB.
  for (int i = -2000; i <= 2000; ++i)
  {
    const double dB = i * 0.0001;
    IMeterBitmapTextControl::FormatHeld(std::pow(10.0, dB / 20), kLow, kHigh, buf, sizeof buf);
    ASSERT_EQ(std::strstr(buf, "+-"), nullptr) << dB;
    // The output is always five characters long, whatever the sign or rounding.
    ASSERT_EQ(std::strlen(buf), 5u) << buf;
  }
  IMeterBitmapTextControl::FormatHeld(1.0, kLow, kHigh, buf, sizeof buf);
  EXPECT_STREQ(buf, "+00.0");
  // NaN gives the blank text, the same as a value outside the range.
  IMeterBitmapTextControl::FormatHeld(NAN, kLow, kHigh, buf, sizeof buf);
  EXPECT_STREQ(buf, " --- ");
}

TEST_F(Controls, LedFadesOnItsClock)
{
  // The LED animates by the time on this clock, not by frame count, so each step below advances
  // the time by hand.
  HeadlessClock clock(5000);
  Rig rig;
  IBitmap strip = rig.Strip("led", 6, 6, 31);
  auto* led = rig.Add(new IAnimBitmapControl(rig.plug.get(), 10, 10, -1, &strip));
  rig.Attach();
  EXPECT_EQ(rig.FrameAt(10, 10), 1);
  IRECT none;
  // Frame returns the area it redrew. An empty rect means the LED asked for no redraw.
  EXPECT_EQ(rig.g->Frame(), none) << "at rest nothing is drawn again";

  led->SetValueFromPlug(1.0);
  IRECT dirty;
  EXPECT_TRUE(rig.g->IsDirty(&dirty)) << "a changed value marks the LED";
  // The value changed but no time has passed, so the LED is still on frame 1.
  rig.g->Frame();  // no time has passed
  EXPECT_EQ(rig.FrameAt(10, 10), 1);
  // One frame every 250 / 31 ms.
  struct Step
  {
    uint32_t ms;
    double value;
    int frame;
  };
  const Step steps[] = {
    {80, 1.0, 10},  // 1 + 80 / 8.06 = 10.9
    {40, 1.0, 15},  // 15.9
    {40, 0.0, 10},  // switched off within 100 ms: turns back from 15.9
    {1000, 0.0, 1},
    {8, 1.0, 1},  // 1.99
    {1000, 1.0, 31},
  };
  // The value is set before the clock moves. Each step's time therefore runs toward that step's
  // value.
  for (const Step& s : steps)
  {
    led->SetValueFromPlug(s.value);
    clock.Advance(s.ms);
    // While the LED is between its end frames, every frame redraws it.
    EXPECT_NE(rig.g->Frame(), none) << "still moving";
    EXPECT_EQ(rig.FrameAt(10, 10), s.frame) << s.ms << " ms at " << s.value;
    EXPECT_EQ(led->LastFrame(), s.frame);
  }
  // The LED has been at frame 31 for the whole last 1000-ms step. One more frame settles it, and
  // the frame after that redraws nothing.
  clock.Advance(20);
  rig.g->Frame();
  EXPECT_EQ(rig.g->Frame(), none) << "at the end frame it stops asking to be drawn";
}

TEST_F(Controls, LedInvertedAndPartOfTheStrip)
{
  HeadlessClock clock(5000);
  Rig rig;
  IBitmap strip = rig.Strip("led", 6, 6, 31);
  auto* led = rig.Add(new IAnimBitmapControl(rig.plug.get(), 10, 10, -1, &strip));
  led->mFrameFactor = 0.5;  // frames 1 .. 15
  // Both LEDs share the strip. Only the first has a frame factor, so the factor must not limit the
  // second.
  auto* inv = rig.Add(new IAnimBitmapControl(rig.plug.get(), 30, 10, -1, &strip));
  inv->SetInvertedGraphics(true);
  rig.Attach();
  // At rest the inverted LED shows the last frame, 31, instead of frame 1.
  EXPECT_EQ(rig.FrameAt(30, 10), 31);
  led->SetValueFromPlug(1.0);
  inv->SetValueFromPlug(1.0);
  // 1000 ms is well past the 250 ms a full sweep takes, so both LEDs reach their end frames.
  clock.Advance(1000);
  rig.g->Frame();
  EXPECT_EQ(rig.FrameAt(10, 10), 15);
  EXPECT_EQ(rig.FrameAt(30, 10), 1);
}

TEST_F(Controls, RadioGroupIsExclusive)
{
  Rig rig;
  IBitmap strip = rig.Strip("radio", 8, 8, 2);
  IRadioSwitchControl* r[3];
  // Three buttons with params 34, 35 and 36 share 100 as their last argument. The fourth button
  // has 7, and the expectations show it is not affected by presses in the first group.
  for (int i = 0; i < 3; ++i) r[i] = rig.Add(new IRadioSwitchControl(rig.plug.get(), 10 + 10 * i, 10, 34 + i, &strip, 100));
  auto* other = rig.Add(new IRadioSwitchControl(rig.plug.get(), 60, 10, 40, &strip, 7));
  rig.Attach();
  r[0]->SetValueFromPlug(1.0);
  other->SetValueFromPlug(1.0);
  rig.g->Frame();
  // Clears the records from setting the starting state, so only the press that follows is
  // recorded.
  rig.plug->ClearRecords();

  // Each button is 8 pixels wide at x 10, 20 and 30, so (22, 12) lands on the second one.
  rig.g->MouseDown(22, 12);  // the second button
  EXPECT_EQ(r[0]->GetValue(), 0.0);
  EXPECT_EQ(r[1]->GetValue(), 1.0);
  EXPECT_EQ(r[2]->GetValue(), 0.0);
  EXPECT_EQ(other->GetValue(), 1.0) << "another group is left alone";
  EXPECT_EQ(rig.plug->ParamChanges(), std::vector<int>{35}) << "the press notifies once";
  rig.g->MouseUp(22, 12);
  rig.plug->ClearRecords();
  rig.g->Frame();
  // Frame 1 is off and frame 2 is on: the first button turned off and the second turned on.
  EXPECT_EQ(rig.FrameAt(10, 10), 1);
  EXPECT_EQ(rig.FrameAt(20, 10), 2);

  rig.g->MouseDblClick(22, 12);
  EXPECT_EQ(r[1]->GetValue(), 1.0) << "a double click does not reset it";
  EXPECT_TRUE(rig.plug->ParamChanges().empty());

  // Turns off mouse input for the third button. The click at x 32 must then leave the selection on
  // the second button.
  r[2]->mMouseOff = true;
  rig.g->Click(32, 12);
  EXPECT_EQ(r[1]->GetValue(), 1.0) << "a disabled button does nothing";
}

TEST_F(Controls, TriggerSendsOnRelease)
{
  Rig rig;
  IBitmap strip = rig.Strip("trig", 8, 8, 2);
  // kCmdPrevious is sent to the plug-in as a GUI change, not as a param change.
  auto* t = rig.Add(new ITriggerControl(rig.plug.get(), 10, 10, kCmdPrevious, &strip));
  rig.Attach();
  rig.g->MouseDown(12, 12);
  EXPECT_EQ(t->GetValue(), 1.0);
  EXPECT_TRUE(rig.plug->GUIChanges().empty()) << "nothing on press";
  rig.g->Frame();
  EXPECT_EQ(rig.FrameAt(10, 10), 2);
  // The press alone is enough: a release away from the button still sends the command once.
  rig.g->MouseUp(100, 50);  // released away from the button
  EXPECT_EQ(rig.plug->GUIChanges(), std::vector<int>{kCmdPrevious});
  rig.g->Frame();
  EXPECT_EQ(rig.FrameAt(10, 10), 1);

  rig.plug->ClearRecords();
  IMouseMod right(false, true);
  // The right-button press neither sets the value nor sends anything on release.
  rig.g->MouseDown(12, 12, right);
  rig.g->MouseUp(12, 12, right);
  EXPECT_TRUE(rig.plug->GUIChanges().empty()) << "a right click sends nothing";
  EXPECT_EQ(t->GetValue(), 0.0);
}

TEST_F(Controls, NameDisplayRedrawsOnlyOnChange)
{
  Rig rig;
  IRECT r(10, 10, 100, 24);
  IText style;
  auto* name = rig.Add(new ITextControlEx(rig.plug.get(), &r, &style, "Init"));
  EXPECT_STREQ(name->GetText(), "Init");
  rig.Attach();
  IRECT none;
  // Drains the redraws left from attaching, so a later non-empty Frame can only come from a text
  // change.
  while (rig.g->Frame() != none)
  {
  }
  name->SetTextFromPlug("Glue");
  EXPECT_NE(rig.g->Frame(), none);
  while (rig.g->Frame() != none)
  {
  }
  // Setting the same text again, or passing nullptr, causes no redraw. nullptr keeps the old text.
  name->SetTextFromPlug("Glue");
  name->SetTextFromPlug(nullptr);
  EXPECT_EQ(rig.g->Frame(), none);
  EXPECT_STREQ(name->GetText(), "Glue");
}

TEST_F(Controls, TintedLabelLeavesTheSharedStripAlone)
{
  Rig rig;
  IBitmap strip = rig.FontStrip(fontBmMini6, 8);
  IRECT r(10, 10, 60, 18);
  // This tint adds 50 to the blue channel of the tinted label's glyphs.
  const IColor tint(0, 0, 0, 50);
  auto* plain = rig.Add(new IBitmapTextControl(rig.plug.get(), &r, &fontBmMini6, &strip, {0, 0, 0}, nullptr, "A"));
  IRECT r2(10, 30, 60, 38);
  rig.Add(new IBitmapTextControl(rig.plug.get(), &r2, &fontBmMini6, &strip, {0, 0, 0}, &tint, "A"));
  rig.Attach();
  EXPECT_STREQ(plain->GetText(), "A");
  // The plain label's top row has blue 0, the row number from the glyph-coded strip. If the tint
  // had been applied to the shared strip, this would read 50 too.
  EXPECT_EQ(rig.g->GetPoint(10, 10).B, 0);
  EXPECT_EQ(rig.g->GetPoint(10, 30).B, 50) << "blue added to the copy";
  // Red still holds the "A" glyph code, so the tint changed only blue.
  EXPECT_EQ(rig.g->GetPoint(10, 30).R, 'A' - 33 + 1);
}
