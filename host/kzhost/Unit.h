#pragma once
// One audio unit instance, driven as a host drives it: through the
// component's entry (selectors and properties) and its fast-dispatch
// procedures, never through the plug-in's own classes.

#include <cstdint>
#include <string>
#include <vector>

#include "audiounit/AudioUnit.h"

namespace kzhost {

// Loads "<Name>.component" and answers its audio unit component.
bool LoadBundle(const std::string& path, Component& unit, std::string& error);

// Text for a result code, for messages ("-10879 (invalid property)").
std::string ResultText(OSStatus rc);

struct ChannelConfig {
  int inputs = 0;
  int outputs = 0;
};

struct ParamInfo {
  AudioUnitParameterID id = 0;
  std::string name;        // from the name string, else the fixed field
  std::string fixedName;   // the record's fixed 52-byte field
  std::string unitName;    // custom unit label, if any
  AudioUnitParameterUnit unit = 0;
  float minValue = 0;
  float maxValue = 0;
  float defaultValue = 0;
  AudioUnitParameterOptions flags = 0;
  std::vector<std::string> valueStrings;  // display texts of indexed parameters
};

class Unit {
 public:
  Unit() = default;
  ~Unit();
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;

  bool Open(Component component, std::string& error);
  void Close();
  bool IsOpen() const { return mInstance != nullptr; }
  AudioUnit Instance() const { return mInstance; }
  Component GetComponent() const { return mComponent; }

  // Selectors.
  OSStatus Initialize() { return AudioUnitInitialize(mInstance); }
  OSStatus Uninitialize() { return AudioUnitUninitialize(mInstance); }
  OSStatus Reset() { return AudioUnitReset(mInstance, kAudioUnitScope_Global, 0); }
  OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                           UInt32* size, Boolean* writable) const;
  OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data,
                       UInt32* size) const;
  OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* data,
                       UInt32 size);
  // A property of exactly sizeof(T) bytes.
  template <typename T>
  OSStatus Get(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, T& value) const {
    UInt32 size = sizeof(T);
    return GetProperty(id, scope, element, &value, &size);
  }
  template <typename T>
  OSStatus Set(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const T& value) {
    return SetProperty(id, scope, element, &value, sizeof(T));
  }

  OSStatus GetParameter(AudioUnitParameterID id, float& value) const;
  OSStatus SetParameter(AudioUnitParameterID id, float value, UInt32 offset = 0);

  // Derived queries.
  int BusCount(AudioUnitScope scope) const;  // -1 when the unit does not answer
  std::vector<ChannelConfig> ChannelConfigs() const;
  std::vector<AudioUnitParameterID> ParameterIDs() const;
  bool GetParamInfo(AudioUnitParameterID id, ParamInfo& info) const;
  std::vector<ParamInfo> Parameters() const;
  // Display text for a value through ParameterStringFromValue; false when
  // the unit answers with an error.
  bool ValueText(AudioUnitParameterID id, float value, std::string& text) const;
  // Value of a display text through ParameterValueFromString; false when the
  // unit leaves the value unchanged (no such text) or answers an error.
  bool ValueFromText(AudioUnitParameterID id, const std::string& text, float& value) const;
  double SampleRate() const;
  double LatencySeconds() const;  // NaN when not answered
  double TailSeconds() const;
  int MaxFrames() const;
  OSStatus SetSampleRate(double rate);
  OSStatus SetMaxFrames(UInt32 frames);
  OSStatus GetStreamFormat(AudioUnitScope scope, AudioUnitElement bus, AudioStreamBasicDescription& f) const;
  OSStatus SetStreamFormat(AudioUnitScope scope, AudioUnitElement bus, int channels, double rate);

  // Class info: a new dictionary the caller releases.
  OSStatus CopyClassInfo(CFTypeRef& info) const;
  OSStatus SetClassInfo(CFTypeRef info);

  // The fast-dispatch procedures; null when the unit offers none.
  AudioUnitRenderProc FastRender() const;
  AudioUnitGetParameterProc FastGetParameter() const;
  AudioUnitSetParameterProc FastSetParameter() const;
  // What the fast-dispatch procedures take as their first argument.
  void* Storage() const;

 private:
  Component mComponent = nullptr;
  AudioUnit mInstance = nullptr;
};

// A non-interleaved 32-bit float stream format.
AudioStreamBasicDescription FloatFormat(double rate, int channels);

// Converts a platform string to UTF-8 (empty for null).
std::string ToStdString(CFStringRef s);

}  // namespace kzhost
