// Each edition's own data as its editor shows it, checked against the
// product tables: the meter labels and types of every view, the LEDs and
// the parameters they follow, the modified mark, and every control's
// options (inverted film strip, info-line label, typed values, mouse).

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "IControl.h"
#include "IGraphics.h"
#include "IPopupControl.h"
#include "KZ1.h"
#include "KZMS1.h"
#include "KZMS1XL.h"
#include "VLControls.h"

namespace fs = std::filesystem;

namespace {

// Expected data for one edition; each entry of kEditions is handed to every test below through
// GetParam(). The labels are indexed by the meter source button that selects the view, then by
// meter row, then by slot. When rowTwoHidden is set, row 2's needles, readouts and labels must be
// hidden in every view, and that row's expected labels are empty strings.
struct EditionData {
  const char* name;
  std::function<std::unique_ptr<VLPlug>()> make;
  const char* presetExtension;
  // [view][row][upper, middle, lower]
  const char* labels[3][3][3];
  bool rowTwoHidden;
  // Parameter index of every LED control other than the clip LED, compared as a set, so two LEDs
  // on one parameter count once.
  std::set<int> ledParams;
  // Parameters whose switch must report inverted graphics; every other switch that has a parameter
  // must not.
  std::set<int> invertedSwitchParams;
  int decorations;  // switches without a parameter that take no mouse
};

// Returns a factory rather than an instance, so SetUp builds a fresh plug-in for each test; all
// editions share the same instance info.
template <class Plug>
std::function<std::unique_ptr<VLPlug>()> maker() {
  return [] { return std::make_unique<Plug>(IPlugInstanceInfo{"com.veltrano.kz.test", "KZTest_View"}); };
}

// In every entry here, the LED parameters are also listed among the inverted switches.
const EditionData kEditions[] = {
    {"KZMS-1 XL",
     maker<KZMS1XL>(),
     ".kzms1xl",
     {{{"L", "in", "R"}, {"M", "in", "S"}, {"M", "ctrl", "S"}},
      {{"L", "cmp", "R"}, {"M", "cmp", "S"}, {"L", "lim", "R"}},
      {{"L", "cmp", "R"}, {"M", "cmp", "S"}, {"L", "main", "R"}}},
     false,
     {13, 14, 29},
     {1, 7, 8, 13, 14, 29},
     2},
    {"KZMS-1",
     maker<KZMS1>(),
     ".kzms1",
     {{{"L", "in", "R"}, {"M", "ctrl", "S"}, {"", "", ""}},
      {{"L", "cmp", "R"}, {"L", "lim", "R"}, {"", "", ""}},
      {{"L", "cmp", "R"}, {"L", "main", "R"}, {"", "", ""}}},
     true,
     {2, 16},
     {2, 4, 16},
     0},
    {"KZ-1",
     maker<KZ1>(),
     ".kz1",
     {{{"L", "in", "R"}, {"L", "ctrl", "R"}, {"", "", ""}},
      {{"L", "cmp", "R"}, {"L", "lim", "R"}, {"", "", ""}},
      {{"L", "cmp", "R"}, {"L", "main", "R"}, {"", "", ""}}},
     true,
     {2, 13},
     {2, 4, 13},
     0},
};

class EditionData_ : public ::testing::TestWithParam<EditionData> {
protected:
  // The folder is named after the process id so runs in separate processes stay apart. The
  // environment variables are set before the plug-in is made, so whatever it reads or writes while
  // constructing goes to this folder.
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kz_edition_data_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    setenv("KZ_USER_DOMAIN_DIR", dir.c_str(), 1);
    setenv("KZ_LOCAL_DOMAIN_DIR", dir.c_str(), 1);
    plug = GetParam().make();
    g = plug->GetGUI();
  }
  // The plug-in is released before its folder is removed, so anything it does on release still
  // finds the folder.
  void TearDown() override {
    plug.reset();
    fs::remove_all(dir);
  }
  IControl* control(int i) { return g->GetControl(i); }
  std::string label(int row, int slot) {
    return static_cast<ITextControl*>(control(plug->meterLabels[row][slot]))->GetText();
  }
  // Meter view notices are the codes just past the parameter range. For example, with 20
  // parameters view 0 is code 21 and view 2 is code 23.
  int meterNotice(int view) { return plug->NParams() + 1 + view; }

  fs::path dir;
  std::unique_ptr<VLPlug> plug;
  IGraphics* g = nullptr;
};

TEST_P(EditionData_, MeterViewsShowTheirLabelsAndMeterTypes) {
  const EditionData& e = GetParam();
  // Views are visited in an order that differs from button order, so labels or meter types left
  // over from the previous view would be caught.
  for (int view : {0, 2, 1}) {
    // Exactly one source button is on before the notice is sent.
    for (int b = 0; b < 3; ++b) control(plug->meterSourceButtons[b])->SetValueFromPlug(b == view ? 1.0 : 0.0);
    plug->OnParamChange(meterNotice(view));
    // Only view 1 expects gain reduction meters; views 0 and 2 expect level meters.
    const auto type = view == 1 ? IMeterBitmapControl::kGainReductionMeter : IMeterBitmapControl::kLevelMeter;
    for (int row = 0; row < 3; ++row) {
      for (int slot = 0; slot < 3; ++slot)
        EXPECT_EQ(label(row, slot), e.labels[view][row][slot]) << e.name << " view " << view << " row " << row;
      for (int c = 0; c < 2; ++c) {
        auto* needle = dynamic_cast<IMeterBitmapControl*>(control(plug->needles[row][c]));
        auto* readout = dynamic_cast<IMeterBitmapTextControl*>(control(plug->readouts[row][c]));
        ASSERT_TRUE(needle && readout) << e.name;
        EXPECT_EQ(needle->GetMeterType(), type) << e.name << " view " << view << " row " << row;
        EXPECT_EQ(readout->GetMeterType(), type) << e.name << " view " << view << " row " << row;
      }
      const bool hidden = row == 2 && e.rowTwoHidden;
      for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(control(plug->needles[row][c])->IsHidden(), hidden) << e.name << " row " << row;
        EXPECT_EQ(control(plug->readouts[row][c])->IsHidden(), hidden) << e.name << " row " << row;
      }
      for (int slot = 0; slot < 3; ++slot)
        EXPECT_EQ(control(plug->meterLabels[row][slot])->IsHidden(), hidden) << e.name << " row " << row;
    }
  }
}

TEST_P(EditionData_, LedsFollowTheirSwitchesAndNothingElse) {
  const EditionData& e = GetParam();
  std::vector<int> leds;
  std::set<int> bound;
  // Control 0 is skipped, and the clip LED is left out of both the bound set and the value checks.
  for (int i = 1; i < g->NControls(); ++i)
    if (dynamic_cast<IAnimBitmapControl*>(control(i)) && i != plug->clipLed) {
      leds.push_back(i);
      bound.insert(control(i)->ParamIdx());
    }
  EXPECT_EQ(bound, e.ledParams) << e.name;
  auto ledValues = [&] {
    std::vector<double> v;
    for (int i : leds) v.push_back(control(i)->GetValue());
    return v;
  };
  // Each parameter is driven to 0 and then to 1. The LED bound to it must take exactly that
  // normalized value, and every other LED must keep the value it had just before.
  for (int p = 0; p < plug->NParams(); ++p) {
    for (double to : {0.0, 1.0}) {
      const auto before = ledValues();
      plug->GetParam(p)->SetNormalized(to);
      plug->OnParamChange(p);
      const auto after = ledValues();
      for (size_t k = 0; k < leds.size(); ++k) {
        if (control(leds[k])->ParamIdx() == p)
          EXPECT_EQ(after[k], to) << e.name << ": the LED of parameter " << p;
        else
          EXPECT_EQ(after[k], before[k]) << e.name << ": parameter " << p << " moved another LED";
      }
    }
  }
}

// Codes are -100, -99 and 0 through n+3; with 20 parameters that is 26 codes. Only 0 through n-1
// are real parameters and must add the "*" mark. The codes from n up, which include the meter view
// notices, and -99 must leave the name unmarked.
TEST_P(EditionData_, ParameterChangesMarkTheCurrentPresetNoticesDoNot) {
  const EditionData& e = GetParam();
  const std::string file = std::string("/presets/Vocals") + e.presetExtension;
  const int n = plug->NParams();
  std::vector<int> codes;
  for (int i = -100; i < n + 4; ++i)
    if (i >= 0 || i == -100 || i == -99) codes.push_back(i);
  for (int code : codes) {
    // The preset is made current again for every code, so each mark found comes from that code
    // alone.
    plug->MakeCurrent(file);
    ASSERT_STREQ(plug->presetNameDisplay->GetText(), "Vocals") << e.name;
    if (code == -100) continue;  // a sample-rate notice re-rates the chains; checked below
    plug->OnParamChange(code);
    EXPECT_STREQ(plug->presetNameDisplay->GetText(), code >= 0 && code < n ? "*Vocals" : "Vocals")
        << e.name << " code " << code;
  }
  plug->MakeCurrent(file);
  // Code -100 is covered here through SetSampleRate instead of a direct notice.
  plug->SetSampleRate(48000);
  EXPECT_STREQ(plug->presetNameDisplay->GetText(), "Vocals") << e.name;
}

TEST_P(EditionData_, EveryControlHasTheOptionsOfItsKind) {
  const EditionData& e = GetParam();
  ITextControl* info = plug->infoLine;
  std::set<int> labels;
  for (auto& row : plug->meterLabels)
    for (int i : row) labels.insert(i);
  int decorations = 0, links = 0, knobs = 0;
  for (int i = 1; i < g->NControls(); ++i) {
    IControl* c = control(i);
    const int p = c->ParamIdx();
    const std::string at = std::string(e.name) + " control " + std::to_string(i) + " (parameter " +
                           std::to_string(p) + ")";
    // The expected flags, in the order they are compared below, plus the label control the info
    // line must be.
    struct Options {
      bool inverted, mouseOff, promptOff, wheelOff, dblAsClick;
      ITextControl* label;
    } want{};
    // The first matching branch decides the expectation, so the order of these casts sets which
    // rule a control gets. Meters, LEDs and meter labels must take no mouse and no typed values.
    if (dynamic_cast<IMeterBitmapControl*>(c) || dynamic_cast<IMeterBitmapTextControl*>(c) ||
        dynamic_cast<IAnimBitmapControl*>(c) || labels.count(i)) {
      want = {false, true, true, false, false, nullptr};
    } else if (dynamic_cast<IRadioSwitchControl*>(c) || dynamic_cast<ITriggerControl*>(c)) {
      want = {false, false, true, true, true, nullptr};
    } else if (auto* menu = dynamic_cast<IPopupControl*>(c)) {
      want = {false, false, true, true, menu->GetDblAsSingleClick(), nullptr};
    } else if (dynamic_cast<IKnobMultiControl*>(c)) {
      // Knobs are the only kind with typed values and the wheel on, and they must name the info
      // line as their label.
      want = {false, false, false, false, false, info};
      ++knobs;
    } else if (dynamic_cast<ISwitchControl*>(c)) {
      if (p >= 0) {
        want = {e.invertedSwitchParams.count(p) > 0, false, true, true, true, info};
      } else if (i == plug->linkSwitch) {
        want = {false, false, true, true, true, nullptr};
        ++links;
      } else {
        want = {true, true, true, true, true, nullptr};
        ++decorations;
      }
    } else {
      continue;  // background, info line, preset name
    }
    EXPECT_EQ(c->HasInvertedGraphics(), want.inverted) << at << ": inverted";
    EXPECT_EQ(c->mMouseOff, want.mouseOff) << at << ": mouse off";
    EXPECT_EQ(c->mPromptOff, want.promptOff) << at << ": prompt off";
    EXPECT_EQ(c->mWheelOff, want.wheelOff) << at << ": wheel off";
    EXPECT_EQ(c->GetDblAsSingleClick(), want.dblAsClick) << at << ": double click as click";
    EXPECT_EQ(c->GetLabel(), want.label) << at << ": label";
  }
  // Decorations must match the table's count, at most one link switch may exist (none when
  // linkSwitch is negative), and every edition must have at least one knob.
  EXPECT_EQ(decorations, e.decorations) << e.name;
  EXPECT_EQ(links, plug->linkSwitch >= 0 ? 1 : 0) << e.name;
  EXPECT_GT(knobs, 0) << e.name;
}

INSTANTIATE_TEST_SUITE_P(Editions, EditionData_, ::testing::ValuesIn(kEditions),
                         [](const ::testing::TestParamInfo<EditionData>& i) {
                           // Drops every non-alphanumeric character to make a valid test name, for
                           // example "KZMS-1 XL" becomes "KZMS1XL" and "KZ-1" becomes "KZ1".
                           std::string s = i.param.name;
                           s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return !std::isalnum(c); }),
                                   s.end());
                           return s;
                         });

}  // namespace
