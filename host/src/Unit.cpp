/*
 * Wraps one audio unit component instance behind typed queries. LoadBundle registers a plug-in
 * bundle and turns its load failures into messages. Unit::Open then opens an instance, and the
 * remaining methods forward to the AudioUnit property and parameter calls on mInstance. They read
 * results into host types and release the Core Foundation objects the unit hands back. Failed
 * reads return a marker instead of throwing: -1 for counts, 0 or NaN for rates and times, empty
 * vectors, or false. ResultText names the status codes it knows, and FloatFormat gives the
 * non-interleaved 32-bit float format SetStreamFormat installs.
 */
#include "kzhost/Unit.h"

#include <cmath>
#include <limits>

namespace kzhost {

bool LoadBundle(const std::string& path, Component& unit, std::string& error) {
  unit = nullptr;
  Component view = nullptr;
  const OSErr rc = KZRegisterComponentBundle(path.c_str(), &unit, &view);
  // Success needs both noErr and a non-null unit. A noErr with no unit falls through to the
  // default message.
  if (rc == noErr && unit) return true;
  switch (rc) {
    case fnfErr:
      error = path + ": not a plug-in bundle (no such folder or no Contents/Info.txt)";
      break;
    case cfragNoLibraryErr: {
      const char* why = KZBundleLastLoadError();
      // The loader's own reason is appended only when it is non-empty.
      error = path + ": the bundle's library does not load" + (why && *why ? std::string(": ") + why : "");
      break;
    }
    case cfragFragmentCorruptErr: {
      const char* why = KZBundleLastLoadError();
      error = path + ": the bundle's library is damaged" + (why && *why ? std::string(" (") + why + ")" : "");
      break;
    }
    case cfragNoSymbolErr:
      error = path + ": the bundle does not export its entry point";
      break;
    case paramErr:
      error = path + ": the bundle's info file is malformed";
      break;
    default:
      error = path + ": cannot be loaded (" + ResultText(rc) + ")";
  }
  // Cleared on every failure path, so a failing call never leaves a component in unit.
  unit = nullptr;
  return false;
}

std::string ResultText(OSStatus rc) {
  const char* name = nullptr;
  switch (rc) {
    case noErr: name = "no error"; break;
    case kAudioUnitErr_InvalidProperty: name = "invalid property"; break;
    case kAudioUnitErr_InvalidParameter: name = "invalid parameter"; break;
    case kAudioUnitErr_InvalidElement: name = "invalid element"; break;
    case kAudioUnitErr_NoConnection: name = "no connection"; break;
    case kAudioUnitErr_FailedInitialization: name = "failed initialization"; break;
    case kAudioUnitErr_TooManyFramesToProcess: name = "too many frames"; break;
    case kAudioUnitErr_FormatNotSupported: name = "format not supported"; break;
    case kAudioUnitErr_Uninitialized: name = "uninitialized"; break;
    case kAudioUnitErr_InvalidScope: name = "invalid scope"; break;
    case kAudioUnitErr_InvalidPropertyValue: name = "invalid property value"; break;
    case kAudioUnitErr_Initialized: name = "initialized"; break;
    case kAudioUnitErr_CannotDoInCurrentContext: name = "cannot do in current context"; break;
    case badComponentSelector: name = "bad component selector"; break;
    case badComponentInstance: name = "bad component instance"; break;
    case paramErr: name = "parameter error"; break;
    default: break;
  }
  // For example, kAudioUnitErr_InvalidProperty (-10879) gives "-10879 (invalid property)". An
  // unknown code gives only the number.
  return std::to_string(rc) + (name ? std::string(" (") + name + ")" : std::string());
}

std::string ToStdString(CFStringRef s) {
  if (!s) return {};
  // Fast path. When no direct pointer is available, the string is copied into a buffer instead.
  if (const char* p = CFStringGetCStringPtr(s, kCFStringEncodingUTF8)) return p;
  // The worst-case byte count plus one byte for the terminator.
  const CFIndex max = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
  std::string buf(static_cast<size_t>(max > 0 ? max : 1), '\0');
  if (!CFStringGetCString(s, buf.data(), static_cast<CFIndex>(buf.size()), kCFStringEncodingUTF8)) return {};
  // Trims the worst-case buffer to the string actually written.
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

AudioStreamBasicDescription FloatFormat(double rate, int channels) {
  AudioStreamBasicDescription f{};
  f.mSampleRate = rate;
  f.mFormatID = kAudioFormatLinearPCM;
  // Non-interleaved means one buffer per channel, so the byte sizes describe one float: 4 bytes
  // whatever the channel count.
  f.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
  f.mBitsPerChannel = 32;
  f.mChannelsPerFrame = static_cast<UInt32>(channels);
  f.mFramesPerPacket = 1;
  f.mBytesPerFrame = 4;
  f.mBytesPerPacket = 4;
  return f;
}

Unit::~Unit() { Close(); }

bool Unit::Open(Component component, std::string& error) {
  // Reopening closes any previous instance first.
  Close();
  if (!component) {
    error = "no component to open";
    return false;
  }
  const ComponentResult rc = OpenAComponent(component, &mInstance);
  // Either a failure code or a null instance counts as failure. The instance is nulled so that
  // Close never closes it.
  if (rc != noErr || !mInstance) {
    mInstance = nullptr;
    error = "the audio unit does not open: " + ResultText(rc);
    return false;
  }
  mComponent = component;
  return true;
}

void Unit::Close() {
  if (mInstance) CloseComponent(mInstance);
  mInstance = nullptr;
}

OSStatus Unit::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                               UInt32* size, Boolean* writable) const {
  return AudioUnitGetPropertyInfo(mInstance, id, scope, element, size, writable);
}

OSStatus Unit::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data,
                           UInt32* size) const {
  return AudioUnitGetProperty(mInstance, id, scope, element, data, size);
}

OSStatus Unit::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                           const void* data, UInt32 size) {
  return AudioUnitSetProperty(mInstance, id, scope, element, data, size);
}

OSStatus Unit::GetParameter(AudioUnitParameterID id, float& value) const {
  return AudioUnitGetParameter(mInstance, id, kAudioUnitScope_Global, 0, &value);
}

OSStatus Unit::SetParameter(AudioUnitParameterID id, float value, UInt32 offset) {
  return AudioUnitSetParameter(mInstance, id, kAudioUnitScope_Global, 0, value, offset);
}

int Unit::BusCount(AudioUnitScope scope) const {
  UInt32 n = 0;
  // Returns -1 on failure, which keeps a failed query apart from a real count of zero buses.
  if (Get(kAudioUnitProperty_ElementCount, scope, 0, n) != noErr) return -1;
  return static_cast<int>(n);
}

std::vector<ChannelConfig> Unit::ChannelConfigs() const {
  UInt32 size = 0;
  std::vector<ChannelConfig> out;
  // Each config is two SInt16 values, 4 bytes. A size that is zero or not a multiple of 4 yields
  // an empty list.
  if (GetPropertyInfo(kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0, &size, nullptr) !=
          noErr ||
      size == 0 || size % 4 != 0)
    return out;
  // Two SInt16 values per config; for example, 12 bytes give 6 values and 3 configs.
  std::vector<SInt16> raw(size / 2);
  if (GetProperty(kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0, raw.data(), &size) != noErr)
    return out;
  for (size_t i = 0; i + 1 < raw.size(); i += 2) out.push_back({raw[i], raw[i + 1]});
  return out;
}

std::vector<AudioUnitParameterID> Unit::ParameterIDs() const {
  UInt32 size = 0;
  std::vector<AudioUnitParameterID> ids;
  if (GetPropertyInfo(kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size, nullptr) != noErr ||
      size == 0)
    return ids;
  // Rounds down to whole IDs, then resets size so GetProperty is told exactly the capacity
  // allocated.
  ids.resize(size / sizeof(AudioUnitParameterID));
  size = static_cast<UInt32>(ids.size() * sizeof(AudioUnitParameterID));
  if (GetProperty(kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, ids.data(), &size) != noErr)
    ids.clear();
  return ids;
}

bool Unit::GetParamInfo(AudioUnitParameterID id, ParamInfo& info) const {
  AudioUnitParameterInfo raw{};
  if (Get(kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, id, raw) != noErr) return false;
  info = ParamInfo();
  info.id = id;
  // Forces termination in case the unit filled the fixed name array completely.
  raw.name[sizeof raw.name - 1] = '\0';
  info.fixedName = raw.name;
  // Prefers the Core Foundation name and falls back to the fixed C name.
  info.name = raw.cfNameString ? ToStdString(raw.cfNameString) : info.fixedName;
  info.unitName = ToStdString(raw.unitName);
  // The names are ours to release when the unit says so.
  if (raw.flags & kAudioUnitParameterFlag_CFNameRelease) {
    if (raw.cfNameString) CFRelease(raw.cfNameString);
    if (raw.unitName) CFRelease(raw.unitName);
  }
  info.unit = raw.unit;
  info.minValue = raw.minValue;
  info.maxValue = raw.maxValue;
  info.defaultValue = raw.defaultValue;
  info.flags = raw.flags;
  CFArrayRef strings = nullptr;
  // Entries that are not strings become empty text, so indices still line up with values. The
  // array is released after copying.
  if (Get(kAudioUnitProperty_ParameterValueStrings, kAudioUnitScope_Global, id, strings) == noErr && strings) {
    const CFIndex n = CFArrayGetCount(strings);
    for (CFIndex i = 0; i < n; ++i) {
      auto s = static_cast<CFStringRef>(CFArrayGetValueAtIndex(strings, i));
      info.valueStrings.push_back(s && CFGetTypeID(s) == CFStringGetTypeID() ? ToStdString(s) : std::string());
    }
    CFRelease(strings);
  }
  return true;
}

std::vector<ParamInfo> Unit::Parameters() const {
  std::vector<ParamInfo> out;
  for (AudioUnitParameterID id : ParameterIDs()) {
    ParamInfo p;
    // Parameters whose info cannot be read are dropped, so the result can be shorter than
    // ParameterIDs.
    if (GetParamInfo(id, p)) out.push_back(std::move(p));
  }
  return out;
}

bool Unit::ValueText(AudioUnitParameterID id, float value, std::string& text) const {
  AudioUnitParameterStringFromValue q{};
  q.inParamID = id;
  // Points at the local copy, which lives through the Get call below.
  q.inValue = &value;
  if (Get(kAudioUnitProperty_ParameterStringFromValue, kAudioUnitScope_Global, 0, q) != noErr) return false;
  text = ToStdString(q.outString);
  // The returned string is released once it has been copied.
  if (q.outString) CFRelease(q.outString);
  return true;
}

bool Unit::ValueFromText(AudioUnitParameterID id, const std::string& text, float& value) const {
  CFStringRef s = CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8);
  if (!s) return false;
  // A value no display text maps to; the unit leaves it alone on no match.
  const float sentinel = -std::numeric_limits<float>::max();
  AudioUnitParameterValueFromString q{};
  q.inParamID = id;
  q.inString = s;
  q.outValue = sentinel;
  const OSStatus rc = Get(kAudioUnitProperty_ParameterValueFromString, kAudioUnitScope_Global, 0, q);
  CFRelease(s);
  // A noErr that leaves the sentinel untouched still means no match.
  if (rc != noErr || q.outValue == sentinel) return false;
  value = q.outValue;
  return true;
}

double Unit::SampleRate() const {
  Float64 r = 0;
  // Returns 0 when the rate cannot be read.
  return Get(kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 0, r) == noErr ? r : 0.0;
}

double Unit::LatencySeconds() const {
  Float64 s = 0;
  // Returns NaN on failure, because 0 s is a real latency.
  return Get(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, s) == noErr
             ? s
             : std::numeric_limits<double>::quiet_NaN();
}

double Unit::TailSeconds() const {
  Float64 s = 0;
  return Get(kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0, s) == noErr
             ? s
             : std::numeric_limits<double>::quiet_NaN();
}

int Unit::MaxFrames() const {
  UInt32 n = 0;
  return Get(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, n) == noErr
             ? static_cast<int>(n)
             : -1;
}

OSStatus Unit::SetSampleRate(double rate) {
  const Float64 r = rate;
  return Set(kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 0, r);
}

OSStatus Unit::SetMaxFrames(UInt32 frames) {
  return Set(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, frames);
}

OSStatus Unit::GetStreamFormat(AudioUnitScope scope, AudioUnitElement bus, AudioStreamBasicDescription& f) const {
  // Zeroed first so a failed read leaves no stale fields.
  f = AudioStreamBasicDescription{};
  return Get(kAudioUnitProperty_StreamFormat, scope, bus, f);
}

OSStatus Unit::SetStreamFormat(AudioUnitScope scope, AudioUnitElement bus, int channels, double rate) {
  return Set(kAudioUnitProperty_StreamFormat, scope, bus, FloatFormat(rate, channels));
}

OSStatus Unit::CopyClassInfo(CFTypeRef& info) const {
  // Cleared first so the caller does not keep a previous reference on failure.
  info = nullptr;
  return Get(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, info);
}

OSStatus Unit::SetClassInfo(CFTypeRef info) {
  return Set(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, info);
}

namespace {
template <typename Proc>
Proc FastProc(const Unit& u, AudioUnitElement selector) {
  Proc p = nullptr;
  // The element selects which call's fast function is requested. The result is null on failure.
  if (u.Get(kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global, selector, p) != noErr) return nullptr;
  return p;
}
}  // namespace

AudioUnitRenderProc Unit::FastRender() const {
  return FastProc<AudioUnitRenderProc>(*this, kAudioUnitRenderSelect);
}
AudioUnitGetParameterProc Unit::FastGetParameter() const {
  return FastProc<AudioUnitGetParameterProc>(*this, kAudioUnitGetParameterSelect);
}
AudioUnitSetParameterProc Unit::FastSetParameter() const {
  return FastProc<AudioUnitSetParameterProc>(*this, kAudioUnitSetParameterSelect);
}

// This storage is the first argument to the fast procs; Renderer passes it to mFast. It is null
// when no instance is open.
void* Unit::Storage() const { return mInstance ? GetComponentInstanceStorage(mInstance) : nullptr; }

}  // namespace kzhost
