/*
 * An audio plug-in on IPlugAU whose parameters, images, control layout, meter views and linked
 * parameter pairs all come from a VLEdition. Construct sets up the parameters, builds the editor
 * from the layout and records the indices of attached controls, with -1 meaning absent; later
 * meter and LED updates use these indices. Parameter notices, state reading and writing and
 * default settings take the recursive mMutex. presetSwitching, raised through SwitchGuard, makes
 * OnParamChange ignore notices while many parameters change at once. When defaults are applied
 * during playback they are only staged as pending and the chains are asked to switch; when
 * stopped, values apply at once and the controls are redrawn.
 */
#include "VLPlug.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "IControl.h"
#include "IGraphics.h"
#include "IGraphicsMac.h"
#include "VLEditorCommands.h"
#include "VLStateCodec.h"
#include "vl_statedoc.h"

// A function-local static, so it is created exactly once even if several threads call this first.
std::recursive_mutex& VLConstructionMutex() {
  static std::recursive_mutex m;
  return m;
}

// A null bundle ID is stored as an empty identifier.
IGraphics* MakeGraphics(VLPlug* plug, int width, int height, int fps, const char* bundleID) {
  auto* g = new IGraphicsMac(plug, width, height, fps);
  g->mBundleIdentifier = bundleID ? bundleID : "";
  return g;
}

namespace {

// Latency in samples, truncated: 0.73 * rate / 1000. For example, 44100 Hz gives 32.193, so 32.
int LatencyFor(double rate) { return static_cast<int>(0.73 * rate * 0.001); }

// Drops the folder and the last extension: "/p/My Preset.fxp" gives "My Preset" and "a.b.c" gives
// "a.b"; a name without a dot is kept whole.
std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

}  // namespace

// Holds presetSwitching above 0 for a scope.
struct VLPlug::SwitchGuard {
  // The counter is atomic, so OnParamChange can test it before taking the mutex.
  explicit SwitchGuard(std::atomic<int>& c) : count(c) { ++count; }
  ~SwitchGuard() { --count; }
  std::atomic<int>& count;
};

VLPlug::VLPlug(const VLEdition& e, IPlugInstanceInfo info)
    : IPlugAU(std::move(info), e.numParams(), e.channels, 1, e.effectName, "", e.mfrName, e.version,
              e.uniqueID, e.mfrID, 0, true, false, true, false),
      mEdition(e) {
  // -1 marks a slot with no control. BuildEditor fills in the indices it attaches, and every
  // reader checks for -1 first.
  for (auto& r : meterLabels)
    for (int& i : r) i = -1;
  for (auto& r : needles)
    for (int& i : r) i = -1;
  for (auto& r : readouts)
    for (int& i : r) i = -1;
  for (int& i : meterSourceButtons) i = -1;
}

void VLPlug::Construct() {
  // Uses the sample rate known now; OnParamChange recomputes the latency on kSampleRateChanged.
  SetLatency(LatencyFor(GetSampleRate()));
  SetTailAfterLatency(mEdition.tailSeconds);
  presetSwitching = 0;
  SetIsPlaying(false);

  for (int i = 0; i < mEdition.numParams(); ++i) vlInitParam(*GetParam(i), mEdition.params[i]);

  IGraphics* g = MakeGraphics(this, mEdition.width, mEdition.height, mEdition.fps, GetBundleID().c_str());
  g->SetMouseOverTracking(true);

  // The chains must exist before Reset below, which resets them.
  CreateChains();

  BuildEditor(g);
  AttachGraphics(g);

  // Starts with no current preset, so after ClearCurrent the name display shows "---".
  mCurrentPresetPath.clear();
  statePresetName.clear();

  MakeDefaultPreset("-", 1);

  RedrawParamControls();
  ClearCurrent();

  // Sends the initial view's meter-source code through OnParamChange. There meterMode is recorded,
  // and the labels switch only if that view's radio button is already on.
  OnParamChange(mEdition.meterSourceCode(mEdition.initialMeterView));
  OnParamReset();
  Reset();
}

VLPlug::~VLPlug() = default;

// ------------------------------------------------------------------ editor

void VLPlug::BuildEditor(IGraphics* g) {
  const VLEdition& e = mEdition;
  const VLImageSpec* bg = e.image(e.backgroundImage);
  g->AttachBackground(e.backgroundImage, bg ? bg->file : "");

  auto bitmap = [&](int id) {
    const VLImageSpec* spec = e.image(id);
    return spec ? g->LoadIBitmap(id, spec->file, spec->frames) : IBitmap();
  };
  // Both limits pass through float before becoming double, so they carry float precision; 10^4.995
  // is just under 10^5.
  const double clampLow = static_cast<float>(std::pow(10.0, -4.995));
  const double clampHigh = static_cast<float>(std::pow(10.0, 4.995));
  IColor grey(255, 169, 169, 169);
  IText nameStyle(16, &grey, "Arial", IText::kStyleBold, IText::kAlignNear);
  IText smallStyle(10);

  // One control per layout entry, built according to its kind; a second switch then records the
  // attached index, again by kind.
  for (const VLControlSpec& c : e.layout) {
    IBitmap img = bitmap(c.image);
    IRECT rect(c.x, c.y, c.r, c.b);
    IControl* ctl = nullptr;
    switch (c.kind) {
      case VLControlKind::Needle: {
        // Needles take parameter -1: no host parameter drives them, only updateMeters through
        // SetControlFromPlug.
        ctl = new IBitmapControl(this, c.x, c.y, -1, &img);
        ctl->mMouseOff = ctl->mPromptOff = true;
        ctl->Clamp(clampLow, clampHigh);
        break;
      }
      case VLControlKind::Readout: {
        ctl = new ITextControl(this, &rect, &smallStyle, "");
        ctl->mMouseOff = ctl->mPromptOff = true;
        ctl->Clamp(clampLow, clampHigh);
        break;
      }
      case VLControlKind::MeterLabel:
        ctl = new ITextControl(this, &rect, &smallStyle, "");
        ctl->mMouseOff = ctl->mPromptOff = true;
        break;
      case VLControlKind::Radio:
        // For radios, c.param is a view number. The control is bound to that view's meter-source
        // code, which OnParamChange matches in its loop over views.
        ctl = new ISwitchControl(this, c.x, c.y, e.meterSourceCode(c.param), &img);
        ctl->mDblClickAsClick = ctl->mWheelOff = ctl->mPromptOff = true;
        break;
      case VLControlKind::InfoLine:
        ctl = new ITextControl(this, &rect, &smallStyle, "WELCOME");
        ctl->mMouseOff = ctl->mPromptOff = true;
        break;
      case VLControlKind::Knob:
        ctl = new IKnobMultiControl(this, c.x, c.y, c.param, &img, kVertical, 4.0);
        break;
      case VLControlKind::Switch:
      case VLControlKind::LinkSwitch:
      case VLControlKind::Decoration:
        ctl = new ISwitchControl(this, c.x, c.y, c.param, &img);
        ctl->mDblClickAsClick = ctl->mWheelOff = ctl->mPromptOff = true;
        ctl->SetInvertedGraphics(c.inverted);
        // Decorations ignore the mouse and only show their parameter.
        if (c.kind == VLControlKind::Decoration) ctl->mMouseOff = true;
        break;
      case VLControlKind::Led:
      case VLControlKind::ClipLed:
        ctl = new IBitmapControl(this, c.x, c.y, c.param, &img);
        ctl->mMouseOff = ctl->mPromptOff = true;
        break;
      case VLControlKind::FileMenu:
      case VLControlKind::PresetMenu:
        // The file and preset menus take no parameter (-1).
        ctl = new IBitmapControl(this, c.x, c.y, -1, &img);
        ctl->mWheelOff = ctl->mPromptOff = true;
        break;
      case VLControlKind::Trigger:
        ctl = new ISwitchControl(this, c.x, c.y, c.param, &img);
        ctl->mDblClickAsClick = ctl->mWheelOff = ctl->mPromptOff = true;
        break;
      case VLControlKind::PresetName:
        ctl = new ITextControl(this, &rect, &nameStyle, "");
        break;
    }
    const int idx = g->AttachControl(ctl);
    switch (c.kind) {
      case VLControlKind::Needle: needles[c.row][c.slot] = idx; break;
      case VLControlKind::Readout: readouts[c.row][c.slot] = idx; break;
      case VLControlKind::MeterLabel: meterLabels[c.row][c.slot] = idx; break;
      case VLControlKind::Radio:
        // Indexed by view number, so radio entries must use 0 to 2, matching the three views that
        // OnParamChange and SetMeterView handle.
        meterSourceButtons[c.param] = idx;
        ctl->SetValueFromPlug(c.initial);
        break;
      case VLControlKind::InfoLine: infoLine = static_cast<ITextControl*>(ctl); break;
      case VLControlKind::LinkSwitch: linkSwitch = idx; break;
      case VLControlKind::Led: mLeds.emplace_back(c.param, idx); break;
      case VLControlKind::ClipLed: clipLed = idx; break;
      case VLControlKind::FileMenu: filePopup = ctl; break;
      case VLControlKind::PresetMenu: presetPopup = ctl; break;
      case VLControlKind::Trigger:
        // Only the previous and next triggers are kept by pointer; other triggers are attached but
        // not recorded.
        if (c.param == kCmdPrevious) previousButton = ctl;
        if (c.param == kCmdNext) nextButton = ctl;
        break;
      case VLControlKind::PresetName: presetNameDisplay = static_cast<ITextControl*>(ctl); break;
      default: break;
    }
    // The info line must already exist, so only controls placed after the InfoLine entry in the
    // layout get it as their label.
    if (c.label && infoLine) ctl->SetLabel(infoLine, false);
    if (c.hidden) ctl->Hide(true);
  }
}

void VLPlug::OnGUIOpen() {
  // The file and preset menus are rebuilt at every opening (workers).
  VLEditorOpened(*this);
}

void VLPlug::OnGUIParamChange(int code) { VLRunEditorCommand(*this, code); }

// ------------------------------------------------------------ current preset

std::string VLPlug::currentPresetName() const {
  // An empty path means there is no current preset, and gives an empty name.
  return mCurrentPresetPath.empty() ? std::string() : BaseName(mCurrentPresetPath);
}

// Shows "---" when there is no current preset. Otherwise it shows the base name, prefixed with "*"
// when modified, e.g. "*Warm".
void VLPlug::ShowPresetName(bool modified) {
  if (!presetNameDisplay) return;
  const std::string name = currentPresetName();
  if (name.empty())
    presetNameDisplay->SetTextFromPlug("---");
  else
    presetNameDisplay->SetTextFromPlug(((modified ? "*" : "") + name).c_str());
}

void VLPlug::MakeCurrent(const std::string& path) {
  mCurrentPresetPath = path;
  ShowPresetName(false);
}

void VLPlug::ClearCurrent() {
  mCurrentPresetPath.clear();
  ShowPresetName(false);
}

// ----------------------------------------------------------------- notices

void VLPlug::Reset() {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  ChainsReset(true);
  paramsChanged = true;
}

// Linear search for the first control bound to param; returns -1 when there is no GUI or no match.
int VLPlug::ParamControl(int param) const {
  IGraphics* g = GetGUI();
  if (!g) return -1;
  for (int i = 0; i < g->NControls(); ++i)
    if (g->GetControl(i)->ParamIdx() == param) return i;
  return -1;
}

void VLPlug::OnParamChange(int index) {
  // While any guard holds the counter above 0, every notice is dropped here, including sample-rate
  // changes and fade requests.
  if (presetSwitching.load() > 0) return;
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  paramsChanged = true;
  // A sweep over every parameter (initialisation, the plain reader) is not
  // a change by the user: no modified mark and no link copy then.
  const bool single = !InParamReset();
  const int n = NParams();
  IGraphics* g = GetGUI();

  // Only a single change to a real parameter marks a loaded preset as modified.
  if (index >= 0 && index < n && single && !mCurrentPresetPath.empty()) ShowPresetName(true);

  // Codes outside 0..n-1 are notices, not parameters. They are tried in this order: sample-rate
  // change, meter-view codes, fade requests.
  if (index == kSampleRateChanged) {
    ChainsSetSampleRate(GetSampleRate());
    SetLatency(LatencyFor(GetSampleRate()));
    return;
  }
  if (index >= 0 && index < n) {
    // Each LED bound to this parameter follows its normalised value.
    for (const auto& [param, led] : mLeds)
      if (param == index && g) g->SetControlFromPlug(led, GetParam(index)->GetNormalized());
    // The link switch counts as on at 0.5 or above. Sweeps are skipped, so loading a state never
    // copies values between partners.
    if (single && g && linkSwitch >= 0 && g->GetControl(linkSwitch)->GetValue() >= 0.5) {
      for (const VLLinkPair& pair : mEdition.linkPairs) {
        // Picks the other member of the pair, or -1 when index is not in it. For example, pair
        // (3,7) with index 7 gives 3.
        const int partner = pair.first == index ? pair.second : pair.second == index ? pair.first : -1;
        if (partner < 0) continue;
        const double v = GetParam(index)->GetNormalized();
        GetParam(partner)->SetNormalized(v);
        g->SetParameterFromPlug(partner, v, true);
      }
    }
    return;
  }
  // meterMode follows the code even when the radio button is off; only the labels wait for the
  // button.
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
  // labels is indexed [row][slot] but texts is slot-major: slot 1, row 2 lands at 1*3+2 = 5.
  const VLMeterView& v = mEdition.meterViews[view];
  const char* texts[9];
  for (int slot = 0; slot < 3; ++slot)
    for (int row = 0; row < 3; ++row) texts[slot * 3 + row] = v.labels[row][slot];
  updateMeterLabels(texts);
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
      // The readouts of both channels are set to -1.0 whenever the labels change.
      if (idx >= 0) static_cast<ITextControl*>(g->GetControl(idx))->SetTextFromPlug(texts[slot * 3 + row]);
    }
  for (int ch = 0; ch < 2; ++ch)
    for (int row = 0; row < 3; ++row)
      if (readouts[row][ch] >= 0) g->SetControlFromPlug(readouts[row][ch], -1.0);
}

void VLPlug::updateMeterTypes(const int types[6]) {
  (void)types;
}

void VLPlug::updateMeterTextTypes(const int types[6]) {
  (void)types;
}

// The arrays are indexed [view][row][channel]; meterMode picks the view and needs no lock for
// that.
void VLPlug::updateMeters(const VLMeterArray& levels, const VLMeterArray& maxima, const VLMeterArray& minima,
                          int /*controlPeriod*/) {
  IGraphics* g = GetGUI();
  if (!g) return;
  // The clip LED lights when either channel's maximum at [0][0] exceeds 1.0 in magnitude, e.g.
  // -1.2. Readouts show maxima, except in view 1, where they show minima.
  const int m = meterMode.load(std::memory_order_relaxed);
  if (clipLed >= 0)
    g->SetControlFromPlug(clipLed, (std::fabs(maxima[0][0][0]) > 1.0 || std::fabs(maxima[0][0][1]) > 1.0) ? 1.0 : 0.0);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c) {
      if (needles[r][c] >= 0) g->SetControlFromPlug(needles[r][c], levels[m][r][c]);
      if (readouts[r][c] >= 0) g->SetControlFromPlug(readouts[r][c], m == 1 ? minima[1][r][c] : maxima[m][r][c]);
    }
}

// ------------------------------------------------------------------- chain

double VLPlug::chainParamValue(int index) const { return GetParam(index)->Value(); }
double VLPlug::chainParamMin(int index) const { return GetParam(index)->mMin; }

// ------------------------------------------------------------------- state

bool VLPlug::SerializeState(ByteChunk* chunk) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
    // The current preset's name, else the name of the last state read, so a
  // state restored into a fresh instance is written back unchanged.
  const std::string name = mCurrentPresetPath.empty() ? statePresetName : currentPresetName();
  return SerializeParamsVL(this, chunk, name.c_str());
}

int VLPlug::UnserializeState(ByteChunk* chunk, int start) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  // Preset-file states arrive with start shifted by kPresetFileOffset; subtracting it gives the
  // position read from.
  const bool presetFile = IsPresetFileState(start);
  const int pos = presetFile ? start - kPresetFileOffset : start;
  int result;
  bool playing;
  {
    SwitchGuard guard(presetSwitching);
    if (presetFile) {
      // A preset file whose body is no state document fails whole: nothing
      // staged, not even the limiter type.
      int32_t n = 0;
      // The body is a 32-bit length followed by that much text. With 100 bytes and textPos 4, n =
      // 97 is refused because only 96 bytes remain.
      const int textPos = chunk->Get(&n, pos);
      std::optional<VLStateDoc> doc;
      if (textPos >= 0 && n > 0 && n <= chunk->Size() - textPos)
        doc = vlParseStateDoc({reinterpret_cast<const char*>(chunk->GetBytes()) + textPos, static_cast<std::size_t>(n)});
      // Returning here still lowers presetSwitching through the guard's destructor.
      if (!doc || !doc->hasVersion) return -1;
      if (mEdition.limiterTypeParam >= 0) GetParam(mEdition.limiterTypeParam)->SetPending(0.0);
    }
    // statePresetName receives the name read, which SerializeState writes back while no preset is
    // current.
    result = UnserializeParamsVL(this, chunk, pos, &statePresetName);
    playing = GetIsPlaying();
    // During playback the chains are asked to switch; when stopped they jump, and the values are
    // applied below once the guard is gone.
    if (playing)
      ChainsRequestSwitch();
    else
      ChainsJump();
  }
  // SwitchPreset copies pending values to current under its own guard, then redraws the controls.
  if (!playing) {
    SwitchPreset();
    paramsChanged = true;
  }
  return result;
}

int VLPlug::UnserializeParams(ByteChunk* chunk, int pos) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  // Read everything first: a chunk that ends early changes nothing.
  std::vector<double> values(NParams());
  // Each Get returns the position after its value, or a negative one on failure, which ends the
  // loop.
  for (int i = 0; i < NParams() && pos >= 0; ++i) pos = chunk->Get(&values[i], pos);
  if (pos < 0) return -1;
  for (int i = 0; i < NParams(); ++i) GetParam(i)->SetValue(values[i]);
  OnParamReset();
  paramsChanged = true;
  return pos;
}

// Takes no lock of its own. In this file it is called only from UnserializeState, which holds
// mMutex.
void VLPlug::SwitchPreset() {
  {
    SwitchGuard guard(presetSwitching);
    for (int i = 0; i < NParams(); ++i) {
      IParam* p = GetParam(i);
      p->SetValue(p->Pending());
    }
    OnParamReset();
  }
  RedrawParamControls();
}

void VLPlug::ApplyDefaultSettings() {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  bool playing;
  {
    SwitchGuard guard(presetSwitching);
    // During playback the defaults are only staged as pending for the chains' switch. When stopped
    // they apply at once, and the controls are redrawn after the guard ends.
    playing = GetIsPlaying();
    for (int i = 0; i < NParams(); ++i) {
      IParam* p = GetParam(i);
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
