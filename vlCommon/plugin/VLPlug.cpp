/*
 * Implements the shared plug-in class: construction sets up the parameters, builds the editor from
 * the edition's layout, makes the helpers and reaches the edition's chains through virtual hooks.
 * Parameter notices arrive in OnParamChange, which updates LEDs, the modified mark, linked
 * partners and the meter view, and ignores every notice while presetSwitching is above 0. State
 * reads stage values as pending. StartSwitch then either flags the chains to switch at a fade's
 * bottom while audio plays, or jumps and applies the pending values at once through SwitchPreset.
 * The audio thread feeds updateMeters, which collects one editor frame's extremes before handing
 * them to the controls.
 */
#include "VLPlug.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "ADFont.h"
#include "IControl.h"
#include "IGraphics.h"
#include "IGraphicsMac.h"
#include "IPopupControl.h"
#include "VLConfig.h"
#include "VLControls.h"
#include "VLEditorCommands.h"
#include "VLStateCodec.h"
#include "VLThreadedUI.h"
#include "vl_formatters.h"
#include "vl_limiter.h"
#include "vl_limiterstage.h"
#include "vl_statedoc.h"

// A function-local static, so the mutex is built on first use whatever order static objects start
// in; recursive, so a thread already holding it may lock it again.
std::recursive_mutex& VLConstructionMutex() {
  static std::recursive_mutex m;
  return m;
}

// A null bundleID becomes an empty identifier.
IGraphics* MakeGraphics(VLPlug* plug, int width, int height, int fps, const char* bundleID) {
  auto* g = new IGraphicsMac(plug, width, height, fps);
  g->mBundleIdentifier = bundleID ? bundleID : "";
  return g;
}

namespace {

// Latency in samples of the limiter stage at a rate; constexpr so the static_assert below can
// check it when compiling.
constexpr int LatencyFor(double rate) { return VLLimiterStage<double>::latency(rate); }

// The rates whose look-ahead the limiter serves: at least its shortest
// window (2 samples) and no longer than its delay line, so the latency
// reported is the delay heard.
constexpr double kLowestRate = 2740.0;
constexpr double kHighestRate = 1402739.0;
// Checked at compile time: at the highest accepted rate the look-ahead still fits
// vl::kLookaheadSize.
static_assert(LatencyFor(kHighestRate) <= vl::kLookaheadSize);

}  // namespace

// Holds presetSwitching above 0 for a scope.
struct VLPlug::SwitchGuard {
  // The count goes up here and back down in the destructor, so early returns still release it.
  // Nested guards stack, and the switch state ends only when the count returns to 0.
  explicit SwitchGuard(std::atomic<int>& c) : count(c) { ++count; }
  ~SwitchGuard() { --count; }
  std::atomic<int>& count;
};

// Every control index starts at -1, meaning no control. BuildEditor fills only the slots the
// edition's layout names, and the meter and view updates skip any slot still at -1.
VLPlug::VLPlug(const VLEdition& e, IPlugInstanceInfo info)
    : IPlugAU(std::move(info), e.numParams(), e.channels, 1, e.effectName, "", e.mfrName, e.version, e.uniqueID,
              e.mfrID, 0, true, false, true, false),
      mEdition(e) {
  for (auto& r : meterLabels)
    for (int& i : r) i = -1;
  for (auto& r : needles)
    for (int& i : r) i = -1;
  for (auto& r : readouts)
    for (int& i : r) i = -1;
  for (int& i : meterSourceButtons) i = -1;
}

void VLPlug::Construct() {
  const VLEdition& e = mEdition;
  // Reports the latency for the rate known at construction; OnParamChange reports it again on
  // kSampleRateChanged.
  SetLatency(LatencyFor(GetSampleRate()));
  SetSampleRateRange(kLowestRate, kHighestRate);
  SetTailAfterLatency(e.tailSeconds);
  presetSwitching = 0;
  SetIsPlaying(false);

  // Parameters get their edition specs before the editor exists, so the controls are built against
  // initialised parameters.
  for (int i = 0; i < e.numParams(); ++i) vlInitParam(*GetParam(i), e.params[i]);

  IGraphics* g = MakeGraphics(this, e.width, e.height, e.fps, GetBundleID().c_str());
  g->SetMouseOverTracking(true);

  // config must exist before the file dialog, which keeps a pointer to
  // config->factoryPresetFolder.
  config = std::make_unique<VLConfig>(g, e.configProduct, e.effectName, e.configKey);

  // CreateChains is pure virtual here; Construct runs from VLEditionPlug's constructor, so its
  // override is the one reached.
  CreateChains();

  // The fonts come before BuildEditor, because labels and readouts keep pointers to fontBmMini6
  // and fontStripMini6.
  LoadBitmapFonts();
  if (const VLImageSpec* f = e.image(e.fontImage)) fontStripMini6 = g->LoadIBitmap(f->id, f->file, 1);
  if (const VLImageSpec* f = e.image(e.fontImageLarge)) fontStripArial10 = g->LoadIBitmap(f->id, f->file, 1);

  BuildEditor(g);
  AttachGraphics(g);

  // Must exist before ClearCurrent below, which dereferences it.
  currentPresetFile = std::make_unique<VLFileDialog::FileInfo>();
  currentPresetFile->empty();
  statePresetName.clear();

  fileDialog = std::make_unique<VLFileDialog>(this);
  fileDialog->factoryFolder = &config->factoryPresetFolder;
  questionUI = std::make_unique<VLThreadedUI>(this);
  messageUI = std::make_unique<VLThreadedUI>(this);
  fileMenuUI = std::make_unique<VLThreadedUI>(this);
  presetMenuUI = std::make_unique<VLThreadedUI>(this);

  MakeDefaultPreset("-", 1);

  // A missing or unreadable autoload file changes nothing and shows nothing;
  // a good one never becomes the current preset.
  fileDialog->openAutoload(e.uniqueID, config->GetUserPresetFolder(), e.presetExtension);

  RedrawParamControls();
  ClearCurrent();

  // Sends the initial view's meter source code as a notice, which sets meterMode and applies that
  // view's labels and types if its button is on.
  OnParamChange(e.meterSourceCode(e.initialMeterView));
  OnParamReset();
  Reset();
}

// fileDialog goes before config because it points into config; config goes last.
VLPlug::~VLPlug() {
  // The edition's class has deleted the chains already.
  fileDialog.reset();
  questionUI.reset();
  messageUI.reset();
  presetMenuUI.reset();
  fileMenuUI.reset();
  currentPresetFile.reset();
  config.reset();
}

// ------------------------------------------------------------------ editor

void VLPlug::BuildEditor(IGraphics* g) {
  const VLEdition& e = mEdition;
  const VLImageSpec* bg = e.image(e.backgroundImage);
  g->AttachBackground(e.backgroundImage, bg ? bg->file : "");

  // Loads the bitmap for an image id; an id with no spec gives an empty IBitmap.
  auto bitmap = [&](int id) {
    const VLImageSpec* spec = e.image(id);
    return spec ? g->LoadIBitmap(id, spec->file, spec->frames) : IBitmap();
  };
  // Both bounds go through float, so each double holds a value a float can represent exactly.
  const double clampLow = static_cast<float>(std::pow(10.0, -4.995));
  const double clampHigh = static_cast<float>(std::pow(10.0, 4.995));
  const IColor noTint(0, 0, 0, 0);
  const textflags meterFlags{1, 1, 4}, infoFlags{0, 1, 4};
  IColor grey(255, 169, 169, 169);
  IText nameStyle(16, &grey, "Arial", IText::kStyleBold, IText::kAlignNear);

  // Each layout entry becomes one control, attached in layout order. The index AttachControl
  // returns is stored in the table that the notices and meters use.
  for (const VLControlSpec& c : e.layout) {
    IBitmap img = bitmap(c.image);
    IRECT rect(c.x, c.y, c.r, c.b);
    IControl* ctl = nullptr;
    int idx = -1;
    switch (c.kind) {
      case VLControlKind::Needle: {
        auto* m = new IMeterBitmapControl(this, c.x, c.y, c.row, c.slot, &img);
        m->mMouseOff = m->mPromptOff = true;
        m->Clamp(clampLow, clampHigh);
        // amp2Pixel works on a copy, so the control's value itself stays unchanged.
        m->SetMapping([](auto* value, double* position) {
          double v = *value;
          amp2Pixel(&v, position);
        });
        ctl = m;
        idx = needles[c.row][c.slot] = g->AttachControl(ctl);
        break;
      }
      case VLControlKind::Readout: {
        auto* r = new IMeterBitmapTextControl(this, &rect, &fontBmMini6, &fontStripMini6, meterFlags, &noTint, "");
        r->mMouseOff = r->mPromptOff = true;
        r->Clamp(clampLow, clampHigh);
        ctl = r;
        idx = readouts[c.row][c.slot] = g->AttachControl(ctl);
        break;
      }
      case VLControlKind::MeterLabel:
        ctl = new IBitmapTextControl(this, &rect, &fontBmMini6, &fontStripMini6, meterFlags, &noTint, "");
        ctl->mMouseOff = ctl->mPromptOff = true;
        idx = meterLabels[c.row][c.slot] = g->AttachControl(ctl);
        break;
      case VLControlKind::Radio:
        // This control's parameter is the meter source code of view c.param, not a plug-in
        // parameter. Its clicks therefore reach the view branch of OnParamChange, which runs only
        // for codes outside 0..NParams()-1.
        ctl = new IRadioSwitchControl(this, c.x, c.y, e.meterSourceCode(c.param), &img, 100);
        ctl->mDblClickAsClick = ctl->mWheelOff = ctl->mPromptOff = true;
        idx = meterSourceButtons[c.param] = g->AttachControl(ctl);
        ctl->SetValueFromPlug(c.initial);
        break;
      case VLControlKind::InfoLine:
        infoLine = new IBitmapTextControl(this, &rect, &fontBmMini6, &fontStripMini6, infoFlags, &noTint, "WELCOME");
        ctl = infoLine;
        ctl->mMouseOff = ctl->mPromptOff = true;
        idx = g->AttachControl(ctl);
        break;
      case VLControlKind::Knob:
        ctl = new IKnobMultiControl(this, c.x, c.y, c.param, &img, kVertical, 4.0);
        idx = g->AttachControl(ctl);
        break;
      case VLControlKind::Switch:
      case VLControlKind::LinkSwitch:
      case VLControlKind::Decoration:
        ctl = new ISwitchControl(this, c.x, c.y, c.param, &img);
        ctl->mDblClickAsClick = ctl->mWheelOff = ctl->mPromptOff = true;
        ctl->SetInvertedGraphics(c.inverted);
        idx = g->AttachControl(ctl);
        // A decoration is drawn like a switch but takes no mouse input.
        if (c.kind == VLControlKind::Decoration) ctl->mMouseOff = true;
        // When the layout has several link switches, only the last one is kept; OnParamChange
        // reads its value.
        if (c.kind == VLControlKind::LinkSwitch) linkSwitch = idx;
        break;
      case VLControlKind::Led:
      case VLControlKind::ClipLed: {
        auto* led = new IAnimBitmapControl(this, c.x, c.y, c.param, &img);
        led->mPosition = 0.0;
        led->mSpeed = 250.0;
        led->mFrameFactor = 1.0;
        led->mLastTick = -1;
        led->mMouseOff = led->mPromptOff = true;
        ctl = led;
        idx = g->AttachControl(ctl);
        // A plain LED follows its parameter through mLeds; the clip LED is driven by updateMeters.
        if (c.kind == VLControlKind::Led)
          mLeds.emplace_back(c.param, idx);
        else
          clipLed = idx;
        break;
      }
      case VLControlKind::FileMenu:
      case VLControlKind::PresetMenu: {
        const bool file = c.kind == VLControlKind::FileMenu;
        auto* popup = new IPopupControl(this, c.x, c.y, -1, &img, file ? kFileMenuIdBase : kPresetMenuIdBase);
        popup->mWheelOff = popup->mPromptOff = true;
        (file ? filePopup : presetPopup) = popup;
        ctl = popup;
        idx = g->AttachControl(ctl);
        break;
      }
      case VLControlKind::Trigger: {
        auto* t = new ITriggerControl(this, c.x, c.y, c.param, &img);
        t->mDblClickAsClick = t->mWheelOff = t->mPromptOff = true;
        // Kept so the editor commands can reach the previous and next buttons.
        if (c.param == kCmdPrevious) previousButton = t;
        if (c.param == kCmdNext) nextButton = t;
        ctl = t;
        idx = g->AttachControl(ctl);
        break;
      }
      case VLControlKind::PresetName:
        presetNameDisplay = new ITextControlEx(this, &rect, &nameStyle, "");
        ctl = presetNameDisplay;
        idx = g->AttachControl(ctl);
        break;
    }
    (void)idx;
    // infoLine stays null until its own entry is built, so a labelled control gets its label only
    // if the InfoLine entry comes earlier in the layout.
    if (c.label && infoLine) ctl->SetLabel(infoLine, false);
    if (c.hidden) ctl->Hide(true);
  }
}

void VLPlug::OnGUIOpen() {
  // The file and preset menus are rebuilt at every opening (workers).
  VLEditorOpened(*this);
}

// Every editor code goes to the editor command dispatcher.
void VLPlug::OnGUIParamChange(int code) { VLRunEditorCommand(*this, code); }

// ------------------------------------------------------------ current preset

void VLPlug::ShowPresetName(bool modified) {
  // An edition with no PresetName control shows nothing.
  if (!presetNameDisplay) return;
  const std::string name = currentPresetName();
  // With no current preset the display reads "---"; a modified current preset named "Warm" reads
  // "*Warm".
  if (name.empty())
    presetNameDisplay->SetTextFromPlug("---");
  else
    presetNameDisplay->SetTextFromPlug(((modified ? "*" : "") + name).c_str());
}

bool VLPlug::MakeCurrent(const std::string& path) {
  // Never leave the previous file named once other settings are loaded.
  const bool held = currentPresetFile->set(path.c_str());
  // A path the record refuses also clears the old name, so a previous file is never shown after
  // other settings are loaded.
  if (!held) currentPresetFile->empty();
  ShowPresetName(false);
  return held;
}

void VLPlug::ClearCurrent() {
  currentPresetFile->empty();
  ShowPresetName(false);
}

// ----------------------------------------------------------------- notices

void VLPlug::Reset() {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  // The chains belong to the audio thread while it renders.
  RequestProcessingReset();
}

// Resets both chains, faders included, and sets paramsChanged so the chains read the parameter
// values again.
void VLPlug::ResetProcessing() {
  ChainsReset(true);
  paramsChanged = true;
}

void VLPlug::OnParamChange(int index) {
  // Checked before taking the lock, so notices sent during a switch return at once.
  if (presetSwitching.load() > 0) return;
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  paramsChanged = true;
  // A sweep over every parameter (initialisation, the plain reader) is not
  // a change by the user: no modified mark and no link copy then.
  const bool single = !InParamReset();
  const int n = NParams();
  IGraphics* g = GetGUI();

  // The modified mark appears only for a single change to a real parameter while a preset file is
  // current.
  if (index >= 0 && index < n && single && !currentPresetName().empty()) ShowPresetName(true);

  // The chains take the new rate and the host is told the latency for it.
  if (index == kSampleRateChanged) {
    ChainsSetSampleRate(GetSampleRate());
    SetLatency(LatencyFor(GetSampleRate()));
    return;
  }
  if (index >= 0 && index < n) {
    for (const auto& [param, led] : mLeds)
      if (param == index && g) g->SetControlFromPlug(led, GetParam(index)->GetNormalized());
    // Values are copied to the partner only for a user's change, and only while the link switch
    // value is at least 0.5.
    if (single && g && linkSwitch >= 0 && g->GetControl(linkSwitch)->GetValue() >= 0.5) {
      for (const VLLinkPair& pair : mEdition.linkPairs) {
        // For a pair (3, 7), a change to 3 gives partner 7 and a change to 7 gives partner 3; any
        // other index gives -1 and the pair is skipped.
        const int partner = pair.first == index ? pair.second : pair.second == index ? pair.first : -1;
        if (partner < 0) continue;
        const double v = GetParam(index)->GetNormalized();
        const double before = GetParam(partner)->Value();
        GetParam(partner)->SetNormalized(v);
        g->SetParameterFromPlug(partner, v, true);
        // The host's automation and display of the partner stay true.
        if (GetParam(partner)->Value() != before) InformHostOfGUIChange(partner);
      }
    }
    return;
  }
  // Codes outside the parameter range are matched against the three views' meter source codes.
  // meterMode always follows the code, but labels and types change only when that view's button
  // reads above 0.5.
  for (int view = 0; view < 3; ++view) {
    if (index != mEdition.meterSourceCode(view)) continue;
    const int button = meterSourceButtons[view];
    if (g && button >= 0 && g->GetControl(button)->GetValue() > 0.5) SetMeterView(view);
    meterMode = view;
    return;
  }
  if (index == kFadeOutRequest) ChainsFadeOut();
  if (index == kFadeInRequest) ChainsFadeIn();
}

void VLPlug::SetMeterView(int view) {
  const VLMeterView& v = mEdition.meterViews[view];
  const char* texts[9];
  // Turns [row][slot] labels into slot-major order; for example, the middle label (slot 1) of row
  // 2 goes to texts[1 * 3 + 2] = texts[5].
  for (int slot = 0; slot < 3; ++slot)
    for (int row = 0; row < 3; ++row) texts[slot * 3 + row] = v.labels[row][slot];
  updateMeterLabels(texts);
  // All six needles and readouts take the view's single meter type.
  const int types[6] = {v.meterType, v.meterType, v.meterType, v.meterType, v.meterType, v.meterType};
  updateMeterTypes(types);
  updateMeterTextTypes(types);
}

void VLPlug::updateMeterLabels(const char* const texts[9]) {
  IGraphics* g = GetGUI();
  if (!g) return;
  for (int slot = 0; slot < 3; ++slot)
    for (int row = 0; row < 3; ++row) {
      const int idx = meterLabels[row][slot];
      // meterLabels holds only indices of MeterLabel controls, which the cast relies on.
      if (idx >= 0) static_cast<ITextControl*>(g->GetControl(idx))->SetTextFromPlug(texts[slot * 3 + row]);
    }
  // Readouts of both channels of every row are sent -1.0 whenever the labels change.
  for (int ch = 0; ch < 2; ++ch)
    for (int row = 0; row < 3; ++row)
      if (readouts[row][ch] >= 0) g->SetControlFromPlug(readouts[row][ch], -1.0);
}

void VLPlug::updateMeterTypes(const int types[6]) {
  IGraphics* g = GetGUI();
  if (!g) return;
  for (int ch = 0; ch < 2; ++ch)
    for (int row = 0; row < 3; ++row) {
      if (needles[row][ch] < 0) continue;
      auto* m = static_cast<IMeterBitmapControl*>(g->GetControl(needles[row][ch]));
      // types[ch * 3 + row]: for example, channel 1 of row 2 reads types[5]. Each meter is reset
      // after its type changes.
      m->SetMeterType(static_cast<IMeterBitmapControl::EMeterType>(types[ch * 3 + row]));
      m->reset();
    }
}

void VLPlug::updateMeterTextTypes(const int types[6]) {
  IGraphics* g = GetGUI();
  if (!g) return;
  for (int ch = 0; ch < 2; ++ch)
    for (int row = 0; row < 3; ++row) {
      if (readouts[row][ch] < 0) continue;
      auto* r = static_cast<IMeterBitmapTextControl*>(g->GetControl(readouts[row][ch]));
      r->SetMeterType(static_cast<IMeterBitmapControl::EMeterType>(types[ch * 3 + row]));
      r->reset();
    }
}

void VLPlug::MeterWindow::restart(int m) {
  samples = 0;
  mode = m;
  clip = false;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c) {
      peak[r][c] = 0.0;
      // The trough starts far above any level, so the first minimum replaces it; the peak starts
      // at 0.0.
      trough[r][c] = 1.0e300;
    }
}

void VLPlug::updateMeters(const VLMeterArray& levels, const VLMeterArray& maxima, const VLMeterArray& minima,
                          int controlPeriod) {
  IGraphics* g = GetGUI();
  // Without an editor the window gathers nothing, and its old contents wait for the next call.
  if (!g) return;
  const int m = meterMode.load(std::memory_order_relaxed);
  MeterWindow& w = mMeterWindow;
  // A change of meter mode throws away the part-filled window.
  if (w.mode != m) w.restart(m);
  // Clipping is taken from maxima[0] row 0 in either channel beyond ±1, whatever mode is shown.
  if (std::fabs(maxima[0][0][0]) > 1.0 || std::fabs(maxima[0][0][1]) > 1.0) w.clip = true;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c) {
      w.peak[r][c] = std::max(w.peak[r][c], maxima[m][r][c]);
      // Troughs always come from minima[1]; peaks come from the shown mode's maxima.
      w.trough[r][c] = std::min(w.trough[r][c], minima[1][r][c]);
    }
  // Each call counts at least 1 sample, so a zero period still moves the window forward.
  w.samples += std::max(controlPeriod, 1);
  // At 48000 Hz and 30 fps a frame is 1600 samples; with a control period of 64, the controls are
  // updated on every 25th call.
  const double frameSamples = GetSampleRate() / std::max(mEdition.fps, 1);
  if (w.samples < frameSamples) return;

  if (clipLed >= 0) g->SetControlFromPlug(clipLed, w.clip ? 1.0 : 0.0);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c) {
      if (needles[r][c] >= 0) g->SetControlFromPlug(needles[r][c], levels[m][r][c]);
      // Needles show the latest levels; readouts show the window's trough in mode 1 and its peak
      // in the other modes.
      if (readouts[r][c] >= 0) g->SetControlFromPlug(readouts[r][c], m == 1 ? w.trough[r][c] : w.peak[r][c]);
    }
  // Clip, peaks and troughs clear after each hand-over.
  w.restart(m);
}

// ------------------------------------------------------------------- chain

double VLPlug::chainParamValue(int index) const { return GetParam(index)->Value(); }
double VLPlug::chainParamMin(int index) const { return GetParam(index)->mMin; }

// ------------------------------------------------------------------- state

bool VLPlug::SerializeState(ByteChunk* chunk) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  // The current preset's name, else the name of the last state read, so a
  // state restored into a fresh instance is written back unchanged.
  const std::string name = currentPresetName().empty() ? statePresetName : currentPresetName();
  return SerializeParamsVL(this, chunk, name.c_str());
}

int VLPlug::UnserializeState(ByteChunk* chunk, int start) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  // A start above kPresetFileOffset marks a preset file read; the real position is the difference,
  // so 1000010 reads from 10.
  const bool presetFile = IsPresetFileState(start);
  const int pos = presetFile ? start - kPresetFileOffset : start;
  int result;
  {
    SwitchGuard guard(presetSwitching);
    if (presetFile) {
      // A preset file whose body is no state document fails whole: nothing
      // staged, not even the limiter type.
      int32_t n = 0;
      // Reads the 32-bit text length; the returned position is just past it, and negative when the
      // read fails.
      const int textPos = chunk->Get(&n, pos);
      std::optional<VLStateDoc> doc;
      // The text must lie wholly inside the chunk before it is parsed.
      if (textPos >= 0 && n > 0 && n <= chunk->Size() - textPos)
        doc =
            vlParseStateDoc({reinterpret_cast<const char*>(chunk->GetBytes()) + textPos, static_cast<std::size_t>(n)});
      // The guard's destructor releases the switch count on this return too.
      if (!doc || !doc->hasVersion) return -1;
      // The limiter type is staged as 0 first, so a document that names no limiter type leaves 0
      // pending instead of an older staged value.
      if (mEdition.limiterTypeParam >= 0) GetParam(mEdition.limiterTypeParam)->SetPending(0.0);
    }
    // Stages pending values; while the guard holds, any OnParamChange this leads to returns at
    // once.
    result = UnserializeParamsVL(this, chunk, pos, &statePresetName);
  }
  // Inside a held restore the read only records that it staged something; EndStateRestore starts
  // the switch.
  if (mHeldRestores > 0)
    mSwitchHeld = true;
  else
    StartSwitch();
  return result;
}

void VLPlug::StartSwitch() {
  bool playing;
  {
    SwitchGuard guard(presetSwitching);
    playing = GetIsPlaying();
    // While playing, the chains perform the switch at a fade's bottom. Otherwise they jump to
    // their targets and the pending values are applied here.
    if (playing)
      ChainsRequestSwitch();
    else
      ChainsJump();
  }
  if (!playing) {
    // Called after the guard is released; SwitchPreset raises its own.
    SwitchPreset();
    paramsChanged = true;
  }
}

void VLPlug::BeginStateRestore() {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  // Nested begins only raise the count; the first one clears the held flag and saves the state
  // name to put back if the restore is refused.
  if (mHeldRestores++ > 0) return;
  mSwitchHeld = false;
  mNameBeforeRestore = statePresetName;
}

void VLPlug::EndStateRestore(bool accepted) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  // An end with no matching begin is ignored, and only the outermost end acts.
  if (mHeldRestores == 0 || --mHeldRestores > 0) return;
  // Reads the held flag and clears it in one step.
  const bool staged = std::exchange(mSwitchHeld, false);
  if (!accepted)
    statePresetName = mNameBeforeRestore;  // the caller puts the values back
  else if (staged)
    StartSwitch();
}

namespace {

// The text after the 4-byte length opens a JSON object: a state document,
// however damaged, is never raw values.
bool HoldsStateDocument(const ByteChunk* chunk, int pos) {
  if (pos < 0) return false;
  const int size = chunk->Size();
  const unsigned char* bytes = chunk->GetBytes();
  // Skips the 4-byte length and any whitespace; the first other byte decides. A length followed by
  // "  {" gives true, and a chunk that ends first gives false.
  for (int i = pos + 4; i < size; ++i) {
    const unsigned char c = bytes[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    return c == '{';
  }
  return false;
}

}  // namespace

int VLPlug::UnserializeParams(ByteChunk* chunk, int pos) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  // A JSON state is refused here with -1, leaving it to the state document reader.
  if (HoldsStateDocument(chunk, pos)) return -1;
  // Read everything first: a chunk that ends early, or a value that no
  // setting of its parameter can have, changes nothing.
  std::vector<double> values(NParams());
  // Stops at the first failed read, which leaves pos negative.
  for (int i = 0; i < NParams() && pos >= 0; ++i) pos = chunk->Get(&values[i], pos);
  if (pos < 0) return -1;
  for (int i = 0; i < NParams(); ++i) {
    const IParam* p = GetParam(i);
    const double v = values[i];
    if (!std::isfinite(v) || v < p->mMin || v > p->mMax || !VLOnStep(*p, v)) return -1;
  }
  // Values are set only after every one has passed the checks.
  for (int i = 0; i < NParams(); ++i) GetParam(i)->SetValue(values[i]);
  OnParamReset();
  paramsChanged = true;
  return pos;
}

void VLPlug::SwitchPreset() {
  {
    SwitchGuard guard(presetSwitching);
    for (int i = 0; i < NParams(); ++i) {
      IParam* p = GetParam(i);
      // Each parameter's pending value becomes its live value, under the guard so the notices are
      // ignored.
      p->SetValue(p->Pending());
    }
    OnParamReset();
  }
  // Controls are redrawn after the guard is released.
  RedrawParamControls();
}

void VLPlug::ApplyDefaultSettings() {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  bool playing;
  {
    SwitchGuard guard(presetSwitching);
    playing = GetIsPlaying();
    for (int i = 0; i < NParams(); ++i) {
      IParam* p = GetParam(i);
      // While playing, defaults are only staged and the chains switch later; otherwise they are
      // set at once, followed by the notices and a redraw.
      if (playing)
        p->SetPending(p->mDefault);
      else
        p->SetValue(p->mDefault);
    }
    if (playing)
      ChainsRequestSwitch();
    else
      OnParamReset();
  }
  if (!playing) {
    RedrawParamControls();
    paramsChanged = true;
  }
}
