#pragma once

// The product line's plug-in class, run by an edition's descriptor
// (vl_edition.h): parameters, editor, notices and meters, JSON state and
// preset switches. The chains are the edition's own; VLEditionPlug<Chain>
// owns them and supplies the few chain operations as virtual hooks.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "IPlugAU.h"
#include "VLFileDialog.h"
#include "vl_chainowner.h"
#include "vl_edition.h"

class IGraphics;
class IPopupControl;
class ITextControl;
class ITextControlEx;
class ITriggerControl;
class VLConfig;
class VLThreadedUI;

class VLPlug : public IPlugAU, public VLChainOwner {
public:
  ~VLPlug() override;

  // ---- IPlugBase ----
  void Reset() override;
  void OnParamChange(int index) override;
  void OnGUIOpen() override;
  void OnGUIParamChange(int code) override;
  bool SerializeState(ByteChunk* chunk) override;
  int UnserializeState(ByteChunk* chunk, int start) override;
  // A class-info restore stages its reads and switches once, when the whole
  // is accepted: a refused one starts no fade and leaves the sound alone.
  void BeginStateRestore() override;
  void EndStateRestore(bool accepted) override;
  // The plain reader (class-info fallback for a chunk that is not a JSON
  // state): all values or none, and none unless every value is one its
  // parameter can hold (finite, in range, on a step).
  int UnserializeParams(ByteChunk* chunk, int pos) override;

  // ---- VLChainOwner ----
  double chainParamValue(int index) const override;
  double chainParamMin(int index) const override;
  // The float chain's and the double chain's flags are their own.
  bool takeParamsChanged() override { return takeChainParamsChanged(0); }
  void clearParamsChanged() override { clearChainParamsChanged(0); }
  bool takeChainParamsChanged(int chain) override { return paramsChanged.take(chain); }
  void clearChainParamsChanged(int chain) override { paramsChanged.clear(chain); }
  int chainMeterMode() const override { return meterMode.load(std::memory_order_relaxed); }
  int chainInputChannels() const override { return NInChannels(); }
  double chainSampleRate() const override { return GetSampleRate(); }
  bool chainInputConnected(int i) const override { return IsInChannelConnected(i); }
  bool chainOutputConnected(int i) const override { return IsOutChannelConnected(i); }
  void SwitchPreset() override;
  void updateMeters(const VLMeterArray& levels, const VLMeterArray& maxima, const VLMeterArray& minima,
                    int controlPeriod) override;

  // ---- meter views ----
  // texts: upper labels of rows 0..2, middle labels, lower labels.
  void updateMeterLabels(const char* const texts[9]);
  // types: channel 0 of rows 0..2, then channel 1 of rows 0..2.
  void updateMeterTypes(const int types[6]);
  void updateMeterTextTypes(const int types[6]);

  // ---- for the editor commands ----
  const VLEdition& edition() const { return mEdition; }
  // Default settings: faded in on the audio thread while audio runs, at once
  // otherwise. The current preset stays.
  void ApplyDefaultSettings();
  // The current preset file (empty name: none) and its display.
  std::string currentPresetName() const { return currentPresetFile ? currentPresetFile->name : std::string(); }
  std::string currentPresetPath() const {
    return currentPresetFile && !currentPresetFile->name.empty() ? currentPresetFile->path : std::string();
  }
  // False (and no current preset) for a path the record cannot hold; the
  // commands refuse such paths before they load or write anything.
  bool MakeCurrent(const std::string& path);
  void ClearCurrent();
  bool IsPresetFileState(int start) const { return start > kPresetFileOffset; }

  // Owned helpers, in the order they are made.
  std::unique_ptr<VLConfig> config;
  std::unique_ptr<VLFileDialog> fileDialog;
  std::unique_ptr<VLThreadedUI> questionUI, messageUI, fileMenuUI, presetMenuUI;
  std::unique_ptr<VLFileDialog::FileInfo> currentPresetFile;

  // Controls the commands and tests reach (owned by the editor).
  IPopupControl* filePopup = nullptr;
  IPopupControl* presetPopup = nullptr;
  ITriggerControl* previousButton = nullptr;
  ITriggerControl* nextButton = nullptr;
  ITextControlEx* presetNameDisplay = nullptr;
  ITextControl* infoLine = nullptr;

  // Control indices, -1 where the edition has none.
  int linkSwitch = -1;
  int clipLed = -1;
  int meterLabels[3][3];  // [row][upper, middle, lower]
  int needles[3][2];      // [row][channel]
  int readouts[3][2];
  int meterSourceButtons[3];

  // The two font strips (the small one draws every label and readout).
  IBitmap fontStripMini6, fontStripArial10;

  // The "presetName" of the last state document read; shown nowhere.
  std::string statePresetName;

  static constexpr int kPresetFileOffset = 1000000;

protected:
  VLPlug(const VLEdition& edition, IPlugInstanceInfo info);

  // Construction after the base (latency, parameters, editor, chains,
  // controls, presets, autoload, meter view); the edition's class calls it
  // from its constructor so that CreateChains reaches it.
  void Construct();

  void ResetProcessing() override;

  // ---- chain hooks (both chains) ----
  virtual void CreateChains() = 0;
  virtual void ChainsSetSampleRate(double rate) = 0;
  virtual void ChainsReset(bool resetFader) = 0;
  // A preset switch at the fade's bottom (audio running).
  virtual void ChainsRequestSwitch() = 0;
  // Jump to the targets at the next tick (no audio running).
  virtual void ChainsJump() = 0;
  virtual void ChainsFadeOut() = 0;
  virtual void ChainsFadeIn() = 0;

  const VLEdition& mEdition;

  std::atomic<int> meterMode{1};
  VLParamsChangedFlag paramsChanged;
  // Staging or applying a preset switch; notices are ignored while it is
  // above 0. A count, because the editor's thread (restore) and the audio
  // thread (switch at a fade's bottom) may hold it at the same time.
  std::atomic<int> presetSwitching{0};

private:
  struct SwitchGuard;
  // Applies the staged values: at a fade's bottom while audio runs, at once
  // otherwise.
  void StartSwitch();
  void BuildEditor(IGraphics* g);
  void ShowPresetName(bool modified);
  void SetMeterView(int view);

  // A restore in parts in progress (under mMutex): its reads only stage,
  // and whether one staged, and the state name to put back on refusal.
  int mHeldRestores = 0;
  bool mSwitchHeld = false;
  std::string mNameBeforeRestore;

  // LEDs that follow a parameter: (parameter, control index).
  std::vector<std::pair<int, int>> mLeds;

  // The meter values of the ticks since the last hand-over to the controls
  // (audio thread only): the editor shows one frame's worth at a time, so
  // the controls get the frame's extremes at its rate, not every tick.
  struct MeterWindow {
    int samples = 0;
    int mode = -1;
    double peak[3][2];
    double trough[3][2];
    bool clip = false;
    void restart(int m);
  } mMeterWindow;
};

// Serialises plug-in construction in the process (one per bundle).
std::recursive_mutex& VLConstructionMutex();

template <template <typename> class Chain>
class VLEditionPlug : public VLPlug {
public:
  VLEditionPlug(const VLEdition& edition, IPlugInstanceInfo info) : VLPlug(edition, std::move(info)) {
    Construct();
  }
  ~VLEditionPlug() override {
    // The chains go first, before the workers and the editor.
    floatCore.reset();
    doubleCore.reset();
  }

  void ProcessReplacing(float** inputs, float** outputs, int frames) override {
    SetIsPlaying(true, frames);
    floatCore->Process(inputs, outputs, frames);
  }
  void ProcessDoubleReplacing(double** inputs, double** outputs, int frames) override {
    SetIsPlaying(true, frames);
    doubleCore->Process(inputs, outputs, frames);
  }

  std::unique_ptr<Chain<float>> floatCore;
  std::unique_ptr<Chain<double>> doubleCore;

protected:
  void CreateChains() override {
    floatCore = std::make_unique<Chain<float>>(this);
    floatCore->setSampleRate(static_cast<float>(GetSampleRate()));
    floatCore->Reset(true);
    doubleCore = std::make_unique<Chain<double>>(this);
    doubleCore->setSampleRate(GetSampleRate());
    doubleCore->Reset(true);
  }
  void ChainsSetSampleRate(double rate) override {
    floatCore->setSampleRate(static_cast<float>(rate));
    doubleCore->setSampleRate(rate);
  }
  void ChainsReset(bool resetFader) override {
    floatCore->Reset(resetFader);
    doubleCore->Reset(resetFader);
  }
  void ChainsRequestSwitch() override {
    floatCore->pendingPresetSwitch = true;
    doubleCore->pendingPresetSwitch = true;
  }
  void ChainsJump() override {
    floatCore->jumpToTargets = true;
    doubleCore->jumpToTargets = true;
  }
  void ChainsFadeOut() override {
    floatCore->requestFadeOut();
    doubleCore->requestFadeOut();
  }
  void ChainsFadeIn() override {
    floatCore->requestFadeIn();
    doubleCore->requestFadeIn();
  }
};

// The factory body of an edition's MakePlug: constructs under the
// process-wide construction lock.
template <class Plug>
IPlugAU* VLMakePlug(const char* bundleID, const char* viewFactory) {
  std::lock_guard<std::recursive_mutex> lock(VLConstructionMutex());
  return new Plug(IPlugInstanceInfo{bundleID, viewFactory});
}

// The editor of an edition (IGraphicsMac with the bundle's identifier).
IGraphics* MakeGraphics(VLPlug* plug, int width, int height, int fps, const char* bundleID);
