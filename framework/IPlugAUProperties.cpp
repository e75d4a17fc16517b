// AudioUnit wrapper: the property table, host parameter reads and writes,
// parameter events to the host, property listeners and the class info.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "IPlugAU.h"
#include "audiounit/Gestalt.h"

#if __has_include("IGraphics.h")
#include "IGraphics.h"
#define KZ_AU_HAVE_GRAPHICS 1
#endif

namespace {

// Truncates toward zero; false for a value no int can hold.
bool TruncToInt(double v, int* out)
{
  // The bounds sit one step past each end of the int range, so every double that truncates into
  // range passes. A NaN fails both comparisons and returns false. For example, 3.7 gives 3, -2.5
  // gives -2, and 3e9 is refused.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return false;
  *out = (int)v;
  return true;
}

CFStringRef MakeCFStr(const char* s)
{
  // A null pointer is converted as empty text. The caller owns the returned string and must
  // release it or hand it to the host as an owned reference.
  CFStringRef str = CFStringCreateWithCString(nullptr, s ? s : "", kCFStringEncodingUTF8);
  // Text that is not UTF-8 still gives the host a string.
  return str ? str : CFStringCreateWithCString(nullptr, "", kCFStringEncodingUTF8);
}

// Cuts UTF-8 text to at most n bytes without splitting a character.
std::string CutUTF8(const std::string& s, size_t n)
{
  // Otherwise the cut point steps back while the byte there is a UTF-8 continuation byte (top bits
  // 10), so the cut lands on a character start. For "café" (bytes c a f C3 A9) with n 4, byte 4 is
  // A9, so n drops to 3 and the result is "caf".
  if (s.size() <= n) return s;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

// Release callback of the factory preset array. Each element is a heap AUPreset made with new, so
// dropping it releases its name string and then deletes the record.
void ReleaseAUPreset(CFAllocatorRef, const void* value)
{
  auto* p = static_cast<const AUPreset*>(value);
  if (!p) return;
  if (p->presetName) CFRelease(p->presetName);
  delete p;
}

// Dictionary helpers of the class info.
void PutNumberInDict(CFMutableDictionaryRef dict, const char* key, const void* pNumber, CFNumberType type)
{
  // The dictionary retains both key and value, so the local references are released once the pair
  // is inserted.
  CFStringRef k = MakeCFStr(key);
  CFNumberRef n = CFNumberCreate(nullptr, type, pNumber);
  if (n) CFDictionarySetValue(dict, k, n);
  CFRelease(n);
  CFRelease(k);
}

void PutStrInDict(CFMutableDictionaryRef dict, const char* key, const char* value)
{
  CFStringRef k = MakeCFStr(key);
  CFStringRef v = MakeCFStr(value);
  CFDictionarySetValue(dict, k, v);
  CFRelease(v);
  CFRelease(k);
}

void PutDataInDict(CFMutableDictionaryRef dict, const char* key, ByteChunk* chunk)
{
  CFStringRef k = MakeCFStr(key);
  CFDataRef d = CFDataCreate(nullptr, chunk->GetBytes(), chunk->Size());
  if (d) CFDictionarySetValue(dict, k, d);
  CFRelease(d);
  CFRelease(k);
}

// A value is returned only when it has the expected Core Foundation type, so a key holding another
// kind of object reads as absent. The result is not retained and lives only as long as the
// dictionary.
CFTypeRef GetTyped(CFDictionaryRef dict, const char* key, CFTypeID type)
{
  CFStringRef k = MakeCFStr(key);
  CFTypeRef v = CFDictionaryGetValue(dict, k);
  CFRelease(k);
  return (v && CFGetTypeID(v) == type) ? v : nullptr;
}

bool GetNumberFromDict(CFDictionaryRef dict, const char* key, void* pNumber, CFNumberType type)
{
  auto n = static_cast<CFNumberRef>(GetTyped(dict, key, CFNumberGetTypeID()));
  if (!n) return false;
  CFNumberGetValue(n, type, pNumber);
  return true;
}

bool GetStrFromDict(CFDictionaryRef dict, const char* key, std::string* value)
{
  auto s = static_cast<CFStringRef>(GetTyped(dict, key, CFStringGetTypeID()));
  // The output is cleared first, so a missing or mistyped name yields empty text rather than
  // whatever the string held before.
  value->clear();
  if (!s) return false;
  *value = CStrLocal(s).Get();
  return true;
}

bool GetDataFromDict(CFDictionaryRef dict, const char* key, ByteChunk* chunk)
{
  auto d = static_cast<CFDataRef>(GetTyped(dict, key, CFDataGetTypeID()));
  if (!d) return false;
  // The chunk takes the data's length, so an empty data object still counts as found and gives an
  // empty chunk.
  const int n = (int)CFDataGetLength(d);
  chunk->Resize(n);
  if (n > 0) std::memcpy(chunk->GetBytes(), CFDataGetBytePtr(d), (size_t)n);
  return true;
}

}  // namespace

// ---------------------------------------------------------------- GetProperty

ComponentResult IPlugAU::GetParamProperty(AudioUnitPropertyID propID, AudioUnitScope scope,
                                          AudioUnitElement element, UInt32* pDataSize, void* pData)
{
  // Serves the parameter properties that GetProperty forwards here. Each case writes the size
  // before any data, so a call with no data pointer works as a size query.
  switch (propID)
  {
    case kAudioUnitProperty_ParameterInfo:
    {
      if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidProperty;
      IParam* p = GetParam((int)element);
      // The element is the parameter index; both the index range and the lookup result must hold
      // before anything is written.
      if (element >= (AudioUnitElement)NParams() || !p) return kAudioUnitErr_InvalidParameter;
      *pDataSize = sizeof(AudioUnitParameterInfo);
      if (!pData) return noErr;
      auto* info = static_cast<AudioUnitParameterInfo*>(pData);
      // Zeroing first leaves the fixed name buffer terminated, since strncpy copies at most one
      // byte less than the buffer.
      std::memset(info, 0, sizeof(*info));
      // With the release flag set, the host releases the name string built below; the same goes
      // for the unit name.
      info->flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable |
                    kAudioUnitParameterFlag_HasCFNameString | kAudioUnitParameterFlag_CFNameRelease;
      if (p->mIsMeta) info->flags |= kAudioUnitParameterFlag_IsElementMeta;
      const char* name = p->GetNameForHost();
      info->cfNameString = MakeCFStr(name);
      std::strncpy(info->name, name, sizeof(info->name) - 1);
      // Booleans and enums get fixed units. Every other type gets a custom unit only when it has a
      // non-empty label, and a generic unit otherwise.
      switch (p->Type())
      {
        case IParam::kTypeBool:
          info->unit = kAudioUnitParameterUnit_Boolean;
          break;
        case IParam::kTypeEnum:
          info->unit = kAudioUnitParameterUnit_Indexed;
          break;
        default:
        {
          const char* label = p->GetLabelForHost();
          if (label && *label)
          {
            info->unit = kAudioUnitParameterUnit_CustomUnit;
            info->unitName = MakeCFStr(label);
          }
          else
          {
            info->unit = kAudioUnitParameterUnit_Generic;
          }
        }
      }
      // Bounds and default are narrowed from double to the host's float fields.
      double lo = 0.0, hi = 0.0;
      p->GetBounds(&lo, &hi);
      info->minValue = (float)lo;
      info->maxValue = (float)hi;
      info->defaultValue = (float)p->mDefault;
      return noErr;
    }
    case kAudioUnitProperty_ParameterValueStrings:
    {
      if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidProperty;
      IParam* p = GetParam((int)element);
      if (element >= (AudioUnitElement)NParams() || !p) return kAudioUnitErr_InvalidParameter;
      const int n = p->GetNDisplayTexts();
      // A parameter with no display texts has no value strings; a size of zero and an
      // invalid-property result tell the host so.
      if (n <= 0)
      {
        *pDataSize = 0;
        return kAudioUnitErr_InvalidProperty;
      }
      *pDataSize = sizeof(CFArrayRef);
      if (!pData) return noErr;
      // The array retains each string, so each local reference is released in the loop. The host
      // receives the array with a reference it owns.
      CFMutableArrayRef arr = CFArrayCreateMutable(nullptr, n, &kCFTypeArrayCallBacks);
      for (int i = 0; i < n; ++i)
      {
        CFStringRef s = MakeCFStr(p->mDisplayTexts[(size_t)i].mText);
        CFArrayAppendValue(arr, s);
        CFRelease(s);
      }
      *static_cast<CFArrayRef*>(pData) = arr;
      return noErr;
    }
    case kAudioUnitProperty_ParameterStringFromValue:
    {
      *pDataSize = sizeof(AudioUnitParameterStringFromValue);
      // Only global scope is answered; other scopes return success with the request left
      // untouched.
      if (!pData || scope != kAudioUnitScope_Global) return noErr;
      auto* req = static_cast<AudioUnitParameterStringFromValue*>(pData);
      IParam* p = req->inParamID < (AudioUnitParameterID)NParams() ? GetParam((int)req->inParamID) : nullptr;
      if (!p) return kAudioUnitErr_InvalidParameter;
      // A null value pointer asks for the text of the current value. The value is truncated toward
      // zero before lookup, so 2.9 reads the text of 2. A value no int can hold yields empty text.
      const double v = req->inValue ? (double)*req->inValue : p->Value();
      int iv = 0;
      const char* text = TruncToInt(v, &iv) ? p->GetDisplayText(iv) : nullptr;
      req->outString = MakeCFStr(text ? text : "");
      return noErr;
    }
    case kAudioUnitProperty_ParameterIDName:
    {
      *pDataSize = sizeof(AudioUnitParameterIDName);
      if (!pData || scope != kAudioUnitScope_Global) return noErr;
      auto* req = static_cast<AudioUnitParameterIDName*>(pData);
      IParam* p = req->inID < (AudioUnitParameterID)NParams() ? GetParam((int)req->inID) : nullptr;
      if (!p) return kAudioUnitErr_InvalidParameter;
      // For a non-negative desired length, the name is cut to that many bytes, capped at the text
      // size less one, keeping whole UTF-8 characters. For example, a desired length of 5 on
      // "Cutoff" gives "Cutof".
      std::string name = p->GetNameForHost();
      // Any negative length asks for the full name.
      if (req->inDesiredLength >= 0)
        name = CutUTF8(name, (size_t)std::min(req->inDesiredLength, (SInt32)IParam::kTextSize - 1));
      req->outName = MakeCFStr(name.c_str());
      return noErr;
    }
    case kAudioUnitProperty_ParameterValueFromString:
    {
      *pDataSize = sizeof(AudioUnitParameterValueFromString);
      if (!pData || scope != kAudioUnitScope_Global) return noErr;
      auto* req = static_cast<AudioUnitParameterValueFromString*>(pData);
      IParam* p = req->inParamID < (AudioUnitParameterID)NParams() ? GetParam((int)req->inParamID) : nullptr;
      if (!p) return kAudioUnitErr_InvalidParameter;
      CStrLocal text(req->inString);
      // Matching is exact and case-sensitive, and the first matching text sets the value. When
      // none matches, outValue stays as the host passed it and the call still succeeds.
      for (const IParam::DisplayText& dt : p->mDisplayTexts)
        if (std::strcmp(dt.mText, text.Get()) == 0)
        {
          req->outValue = (AudioUnitParameterValue)dt.mValue;
          break;
        }
      return noErr;
    }
    default:
      return kAudioUnitErr_InvalidProperty;
  }
}

ComponentResult IPlugAU::GetProperty(AudioUnitPropertyID propID, AudioUnitScope scope,
                                     AudioUnitElement element, UInt32* pDataSize,
                                     Boolean* pWriteable, void* pData)
{
  // With a null data pointer a case reports only the size, plus writability where it sets it. Some
  // cases leave pWriteable untouched.
  const bool global = scope == kAudioUnitScope_Global;
  switch (propID)
  {
    // The class info is built fresh by GetState each time, and the caller owns the returned
    // dictionary.
    case kAudioUnitProperty_ClassInfo:
      *pDataSize = sizeof(CFPropertyListRef);
      *pWriteable = true;
      if (pData) return GetState(static_cast<CFMutableDictionaryRef*>(pData));
      return noErr;
    // A connection can only be set here; a get reports just its size and that it is writable.
    case kAudioUnitProperty_MakeConnection:
      if (!global && scope != kAudioUnitScope_Input) return kAudioUnitErr_InvalidProperty;
      *pDataSize = sizeof(AudioUnitConnection);
      *pWriteable = true;
      return noErr;
    case kAudioUnitProperty_SampleRate:
      *pDataSize = sizeof(Float64);
      *pWriteable = true;
      if (pData) *static_cast<Float64*>(pData) = GetSampleRate();
      return noErr;
    // Parameter IDs are the indexes 0 to NParams()-1, the same numbers GetParam takes elsewhere.
    // Non-global scopes get an empty list.
    case kAudioUnitProperty_ParameterList:
    {
      if (!global)
      {
        *pDataSize = 0;
        return noErr;
      }
      const int n = NParams();
      *pDataSize = (UInt32)(n * sizeof(AudioUnitParameterID));
      if (pData)
        for (int i = 0; i < n; ++i) static_cast<AudioUnitParameterID*>(pData)[i] = (AudioUnitParameterID)i;
      return noErr;
    }
    case kAudioUnitProperty_ParameterInfo:
    case kAudioUnitProperty_ParameterValueStrings:
    case kAudioUnitProperty_ParameterStringFromValue:
    case kAudioUnitProperty_ParameterIDName:
    case kAudioUnitProperty_ParameterValueFromString:
      return GetParamProperty(propID, scope, element, pDataSize, pData);
    case kAudioUnitProperty_FastDispatch:
      *pDataSize = sizeof(void*);
      // GetProc chooses the fast-dispatch entry by the element number.
      if (pData) return GetProc(element, pDataSize, pData);
      return noErr;
    case kAudioUnitProperty_StreamFormat:
    {
      // GetBus resolves the scope and element to a bus, and an unknown bus makes the property
      // invalid.
      BusChannels* bus = GetBus(scope, element);
      if (!bus) return kAudioUnitErr_InvalidProperty;
      *pDataSize = sizeof(AudioStreamBasicDescription);
      *pWriteable = true;
      if (pData)
      {
        // A non-negative channel count set by the host takes precedence. A negative count means
        // none was set, so the plug-in's own count is used.
        const int host = bus->mNHostChannels.load();
        MakeDefaultASBD(static_cast<AudioStreamBasicDescription*>(pData), GetSampleRate(),
                        host >= 0 ? host : bus->mNPlugChannels, false);
      }
      return noErr;
    }
    case kAudioUnitProperty_ElementCount:
      *pDataSize = sizeof(UInt32);
      // Global scope has one element. Input and output report their bus counts, and any other
      // scope reports zero.
      if (pData)
      {
        UInt32 n = 0;
        if (scope == kAudioUnitScope_Input) n = (UInt32)mInputBuses.size();
        else if (scope == kAudioUnitScope_Output) n = (UInt32)mOutputBuses.size();
        else if (global) n = 1;
        *static_cast<UInt32*>(pData) = n;
      }
      return noErr;
    case kAudioUnitProperty_Latency:
    case kAudioUnitProperty_TailTime:
      if (!global) return kAudioUnitErr_InvalidProperty;
      *pDataSize = sizeof(Float64);
      // Both values are in seconds: latency samples divided by the sample rate, with the tail
      // adding the tail after latency. For example, 512 samples at 48000 Hz gives about 0.0107 s.
      if (pData)
        *static_cast<Float64*>(pData) =
          (double)GetLatency() / GetSampleRate() + (propID == kAudioUnitProperty_TailTime ? GetTailAfterLatency() : 0.0);
      return noErr;
    case kAudioUnitProperty_SupportedNumChannels:
    {
      if (!global) return kAudioUnitErr_InvalidProperty;
      // Each channel configuration is an input and output pair of 16-bit counts, so three
      // configurations take 12 bytes.
      const int n = NChannelIO();
      *pDataSize = (UInt32)(n * 2 * sizeof(SInt16));
      if (pData)
      {
        auto* out = static_cast<SInt16*>(pData);
        for (int i = 0; i < n; ++i)
        {
          out[2 * i] = (SInt16)GetChannelIO(i)->mIn;
          out[2 * i + 1] = (SInt16)GetChannelIO(i)->mOut;
        }
      }
      return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
      if (!global) return kAudioUnitErr_InvalidProperty;
      *pDataSize = sizeof(UInt32);
      *pWriteable = true;
      if (pData) *static_cast<UInt32*>(pData) = (UInt32)GetBlockSize();
      return noErr;
    case kAudioUnitProperty_GetUIComponentList:
      // The view component is offered only when an editor exists.
      if (!GetGUI()) return kAudioUnitErr_InvalidProperty;
      *pDataSize = sizeof(ComponentDescription);
      if (pData)
        *static_cast<ComponentDescription*>(pData) = {kAudioUnitCarbonViewComponentType, (OSType)GetUniqueID(),
                                                      (OSType)GetMfrID(), 0, 0};
      return noErr;
    case kAudioUnitProperty_BypassEffect:
      if (!global) return kAudioUnitErr_InvalidProperty;
      *pDataSize = sizeof(UInt32);
      *pWriteable = true;
      if (pData) *static_cast<UInt32*>(pData) = IsBypassed() ? 1 : 0;
      return noErr;
    case kAudioUnitProperty_LastRenderError:
      if (!global) return kAudioUnitErr_InvalidProperty;
      *pDataSize = sizeof(OSStatus);
      if (pData) *static_cast<OSStatus*>(pData) = noErr;
      return noErr;
    case kAudioUnitProperty_SetRenderCallback:
      if ((!global && scope != kAudioUnitScope_Input) || element >= mInputBuses.size())
        return kAudioUnitErr_InvalidProperty;
      *pDataSize = sizeof(AURenderCallbackStruct);
      *pWriteable = true;
      return noErr;
    case kAudioUnitProperty_FactoryPresets:
    {
      *pDataSize = sizeof(CFArrayRef);
      if (!pData) return noErr;
      // The array owns its preset records and their names.
      static const CFArrayCallBacks kPresetCallBacks = {0, nullptr, ReleaseAUPreset, nullptr, nullptr};
      const int n = NPresets();
      CFMutableArrayRef arr = CFArrayCreateMutable(nullptr, n, &kPresetCallBacks);
      // Preset numbers are the preset indexes, so a host that later sets the current preset with a
      // number restores that same index.
      for (int i = 0; i < n; ++i)
        CFArrayAppendValue(arr, new AUPreset{(SInt32)i, MakeCFStr(GetPresetName(i))});
      *static_cast<CFArrayRef*>(pData) = arr;
      return noErr;
    }
    case kAudioUnitProperty_HostCallbacks:
      if (!global) return kAudioUnitErr_InvalidProperty;
      *pDataSize = sizeof(HostCallbackInfo);
      *pWriteable = true;
      return noErr;
    case kAudioUnitProperty_CurrentPreset:
    case kAudioUnitProperty_PresentPreset:
      *pDataSize = sizeof(AUPreset);
      *pWriteable = true;
      if (pData)
      {
        // A new name string is created for the host on each read of the current preset.
        const int idx = GetCurrentPresetIdx();
        *static_cast<AUPreset*>(pData) = {(SInt32)idx, MakeCFStr(GetPresetName(idx))};
      }
      return noErr;
    case kAudioUnitProperty_CocoaUI:
    {
      SInt32 version = 0;
      // The property exists only with an editor and a system version at least the one compared
      // here.
      if (!GetGUI() || Gestalt(gestaltSystemVersion, &version) != noErr || version < 0x1050)
        return kAudioUnitErr_InvalidProperty;
      *pDataSize = sizeof(AudioUnitCocoaViewInfo);
      if (pData)
      {
        CFStringRef id = MakeCFStr(mBundleIdentifier.c_str());
        // The bundle is found by identifier. When none is found the location is null, while the
        // view class name is still filled in.
        CFBundleRef bundle = CFBundleGetBundleWithIdentifier(id);
        CFRelease(id);
        auto* info = static_cast<AudioUnitCocoaViewInfo*>(pData);
        info->mCocoaAUViewBundleLocation = bundle ? CFBundleCopyBundleURL(bundle) : nullptr;
        info->mCocoaAUViewClass[0] = MakeCFStr(mViewFactoryClassName.c_str());
      }
      return noErr;
    }
    case kAudioUnitProperty_MIDIOutputCallbackInfo:
      if (!global) return kAudioUnitErr_InvalidProperty;
      *pDataSize = sizeof(CFArrayRef);
      if (pData)
      {
        // The unit offers one MIDI output stream.
        CFMutableArrayRef arr = CFArrayCreateMutable(nullptr, 1, &kCFTypeArrayCallBacks);
        CFStringRef s = MakeCFStr("Default Stream");
        CFArrayAppendValue(arr, s);
        CFRelease(s);
        *static_cast<CFArrayRef*>(pData) = arr;
      }
      return noErr;
    case kAudioUnitProperty_MIDIOutputCallback:
      if (!global) return kAudioUnitErr_InvalidProperty;
      *pDataSize = sizeof(AUMIDIOutputCallbackStruct);
      *pWriteable = true;
      return noErr;
    case kMusicDeviceProperty_InstrumentCount:
      // Only an instrument answers, and it always reports one instrument.
      if (!global || !IsInst()) return kAudioUnitErr_InvalidProperty;
      *pDataSize = sizeof(UInt32);
      if (pData) *static_cast<UInt32*>(pData) = 1;
      return noErr;
    default:
      return kAudioUnitErr_InvalidProperty;
  }
}

// ---------------------------------------------------------------- SetProperty

ComponentResult IPlugAU::SetProperty(AudioUnitPropertyID propID, AudioUnitScope scope,
                                     AudioUnitElement element, UInt32 dataSize, const void* pData)
{
  // Every set call, including one rejected below, first calls each listener registered for this
  // property ID.
  InformListeners(propID, scope);

  // The data must hold the whole record the property reads.
  auto fits = [&](size_t n) { return pData && dataSize >= n; };
  const bool global = scope == kAudioUnitScope_Global;

  switch (propID)
  {
    case kAudioUnitProperty_ClassInfo:
      // The host passes a pointer to the dictionary, not the dictionary itself.
      if (!fits(sizeof(CFPropertyListRef))) return kAudioUnitErr_InvalidPropertyValue;
      return SetState(*static_cast<const CFDictionaryRef*>(pData));
    case kAudioUnitProperty_MakeConnection:
      if (!fits(sizeof(AudioUnitConnection))) return kAudioUnitErr_InvalidPropertyValue;
      return MakeConnection(scope, static_cast<const AudioUnitConnection*>(pData));
    case kAudioUnitProperty_SampleRate:
    {
      if (!fits(sizeof(Float64))) return kAudioUnitErr_InvalidPropertyValue;
      const Float64 rate = *static_cast<const Float64*>(pData);
      // A refused rate leaves the current one in place; an accepted rate resets processing state
      // for it.
      if (!SampleRateSupported(rate)) return kAudioUnitErr_InvalidPropertyValue;
      SetSampleRate(rate);
      Reset();
      return noErr;
    }
    case kAudioUnitProperty_StreamFormat:
      if (!fits(sizeof(AudioStreamBasicDescription))) return kAudioUnitErr_InvalidPropertyValue;
      return SetStreamFormat(scope, element, static_cast<const AudioStreamBasicDescription*>(pData));
    case kAudioUnitProperty_MaximumFramesPerSlice:
    {
      if (!fits(sizeof(UInt32))) return kAudioUnitErr_InvalidPropertyValue;
      const UInt32 n = *static_cast<const UInt32*>(pData);
      // Zero and anything above kMaxBlockSize are refused before the unit's state is consulted.
      if (n == 0 || n > (UInt32)kMaxBlockSize) return kAudioUnitErr_InvalidPropertyValue;
      // The scratch buffers that a render works in are sized here: only
      // while the unit is uninitialized, which no render reaches. The size
      // the unit already has is no change.
      if (IsUnitInitialized())
      {
        // For example, an initialized unit with a block size of 512 accepts 512 and refuses 1024.
        if (n != (UInt32)GetBlockSize()) return kAudioUnitErr_Initialized;
      }
      else
      {
        // A render that began before Uninitialize may still run.
        if (!ClaimProcessing(kOwnerHost)) return kAudioUnitErr_CannotDoInCurrentContext;
        // The size is set only while this caller holds processing, and processing is released
        // straight after.
        SetBlockSize((int)n);
        ReleaseProcessing();
      }
      // Reset runs on both accepted paths, the unchanged size on an initialized unit included.
      Reset();
      return noErr;
    }
    case kAudioUnitProperty_BypassEffect:
    {
      if (!fits(sizeof(UInt32))) return kAudioUnitErr_InvalidPropertyValue;
      // Any non-zero word means bypass.
      const bool bypass = *static_cast<const UInt32*>(pData) != 0;
      // The state it already has is no change: continuous audio stays so.
      if (mBypassed.exchange(bypass) != bypass) Reset();
      return noErr;
    }
    case kAudioUnitProperty_SetRenderCallback:
    {
      // The element indexes both mInputBuses and mInputConnections, so this range check guards the
      // store below.
      if (scope != kAudioUnitScope_Input || element >= mInputBuses.size()) return kAudioUnitErr_InvalidProperty;
      if (!fits(sizeof(AURenderCallbackStruct))) return kAudioUnitErr_InvalidPropertyValue;
      const auto* cb = static_cast<const AURenderCallbackStruct*>(pData);
      // A null input procedure stores an empty connection, which disconnects the bus.
      // AssessInputConnections then re-evaluates the inputs with the new entry.
      InputBusConnection conn{};
      if (cb->inputProc) conn.mUpstreamRenderCallback = *cb;
      mInputConnections[element]->Store(conn);
      AssessInputConnections();
      return noErr;
    }
    case kAudioUnitProperty_HostCallbacks:
    {
      if (!global) return kAudioUnitErr_InvalidProperty;
      if (!fits(sizeof(HostCallbackInfo))) return kAudioUnitErr_InvalidPropertyValue;
      // The host's callback record is stored by value for later use.
      mHostCallbacks.Store(*static_cast<const HostCallbackInfo*>(pData));
      return noErr;
    }
    case kAudioUnitProperty_CurrentPreset:
    case kAudioUnitProperty_PresentPreset:
      // Only presetNumber is read, so the size check covers just that leading field.
      if (!fits(sizeof(SInt32))) return kAudioUnitErr_InvalidPropertyValue;
      RestorePreset((int)static_cast<const AUPreset*>(pData)->presetNumber);
      return noErr;
    case kAudioUnitProperty_AUHostIdentifier:
    {
      if (!fits(sizeof(AUHostIdentifier))) return kAudioUnitErr_InvalidPropertyValue;
      const auto* id = static_cast<const AUHostIdentifier*>(pData);
      CStrLocal name(id->hostName);
      // The version is packed as major times 65536 plus the minor-and-bug byte times 256. Major 2
      // with 16 gives 131072 + 4096 = 135168.
      SetHost(name.Get(), id->hostVersion.majorRev * 65536 + id->hostVersion.minorAndBugRev * 256);
      return noErr;
    }
    case kAudioUnitProperty_MIDIOutputCallback:
      if (!global) return kAudioUnitErr_InvalidProperty;
      if (!fits(sizeof(AUMIDIOutputCallbackStruct))) return kAudioUnitErr_InvalidPropertyValue;
      // The host's MIDI output callback record is kept for sending MIDI later.
      mMidiOutput.Store(*static_cast<const AUMIDIOutputCallbackStruct*>(pData));
      return noErr;
    default:
      return kAudioUnitErr_InvalidProperty;
  }
}

void IPlugAU::InformListeners(AudioUnitPropertyID propID, AudioUnitScope scope)
{
  // The mutex is recursive, so a listener that calls back into the unit on the same thread can
  // lock it again without deadlock.
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  // A listener may add or remove listeners while it runs.
  const std::vector<PropertyListener> listeners = mPropertyListeners;
  // The element is always reported as 0 to listeners.
  for (const PropertyListener& l : listeners)
    if (l.mPropID == propID && l.mListenerProc)
      l.mListenerProc(l.mProcArgs, mComponentInstance, propID, scope, 0);
}

// ---------------------------------------------------------------- parameters

ComponentResult IPlugAU::GetParamProc(void* pPlug, AudioUnitParameterID paramID, AudioUnitScope scope,
                                      AudioUnitElement, AudioUnitParameterValue* pValue)
{
  // A static callback: the host passes the plug-in as an untyped pointer. Checks run in order: the
  // plug-in, then scope, then parameter, then the output pointer.
  auto* plug = static_cast<IPlugAU*>(pPlug);
  if (!plug) return paramErr;
  if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidProperty;
  IParam* p = paramID < (AudioUnitParameterID)plug->NParams() ? plug->GetParam((int)paramID) : nullptr;
  if (!p) return kAudioUnitErr_InvalidParameter;
  if (!pValue) return paramErr;
  *pValue = (AudioUnitParameterValue)p->Value();
  return noErr;
}

ComponentResult IPlugAU::SetParamProc(void* pPlug, AudioUnitParameterID paramID, AudioUnitScope scope,
                                      AudioUnitElement, AudioUnitParameterValue value, UInt32)
{
  auto* plug = static_cast<IPlugAU*>(pPlug);
  if (!plug) return paramErr;
  if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidProperty;
  IParam* p = paramID < (AudioUnitParameterID)plug->NParams() ? plug->GetParam((int)paramID) : nullptr;
  if (!p) return kAudioUnitErr_InvalidParameter;
  // NaN and infinite values are refused before the lock is taken or anything changes.
  if (!std::isfinite(value)) return kAudioUnitErr_InvalidParameterValue;
  // The lock covers the set, the editor update and OnParamChange, so SetState's snapshot and
  // rollback, which hold the same mutex, do not interleave with them.
  std::lock_guard<std::recursive_mutex> lock(plug->mMutex);
  p->SetValue(value);
#ifdef KZ_AU_HAVE_GRAPHICS
  // The editor is given the value as read back from the parameter after SetValue, not the raw host
  // value.
  if (IGraphics* gui = plug->GetGUI()) gui->SetParameterFromPlug((int)paramID, p->Value(), false);
#endif
  plug->OnParamChange((int)paramID);
  return noErr;
}

void IPlugAU::SendAUEvent(AudioUnitEventType type, AudioUnit ci, int idx)
{
  // Each event is zero-initialized and names a global-scope parameter on element 0, with the index
  // as its ID.
  AudioUnitEvent ev{};
  ev.mEventType = type;
  ev.mArgument.mParameter.mAudioUnit = ci;
  ev.mArgument.mParameter.mParameterID = (AudioUnitParameterID)idx;
  ev.mArgument.mParameter.mScope = kAudioUnitScope_Global;
  ev.mArgument.mParameter.mElement = 0;
  AUEventListenerNotify(nullptr, nullptr, &ev);
}

// The begin, value-change and end events bracket a user gesture, so a host can group the changes
// between them.
void IPlugAU::BeginInformHostOfParamChange(int idx)
{
  SendAUEvent(kAudioUnitEvent_BeginParameterChangeGesture, mComponentInstance, idx);
}

void IPlugAU::InformHostOfParamChange(int idx, double)
{
  // The new value is not sent; a host reads it back through GetParamProc.
  SendAUEvent(kAudioUnitEvent_ParameterValueChange, mComponentInstance, idx);
}

void IPlugAU::EndInformHostOfParamChange(int idx)
{
  SendAUEvent(kAudioUnitEvent_EndParameterChangeGesture, mComponentInstance, idx);
}

// ---------------------------------------------------------------- class info

ComponentResult IPlugAU::GetState(CFMutableDictionaryRef* ppDict)
{
  ComponentDescription cd{};
  // The identity is read from the instance, so the saved type, subtype and manufacturer are the
  // ones SetState compares against.
  OSErr err = GetComponentInfo(reinterpret_cast<Component>(mComponentInstance), &cd, nullptr, nullptr, nullptr);
  if (err != noErr) return err;

  CFMutableDictionaryRef dict =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  const SInt32 version = GetEffectVersion(false);
  const SInt32 type = (SInt32)cd.componentType, subtype = (SInt32)cd.componentSubType,
               mfr = (SInt32)cd.componentManufacturer;
  PutNumberInDict(dict, "version", &version, kCFNumberSInt32Type);
  PutNumberInDict(dict, "type", &type, kCFNumberSInt32Type);
  PutNumberInDict(dict, "subtype", &subtype, kCFNumberSInt32Type);
  PutNumberInDict(dict, "manufacturer", &mfr, kCFNumberSInt32Type);
  // The name saved is that of the current preset.
  PutStrInDict(dict, "name", GetPresetName(GetCurrentPresetIdx()));

  ByteChunk chunk;
  // In chunk mode a failed serializer leaves out the "data" key, which SetState then refuses.
  // Parameter mode always writes it.
  if (DoesStateChunks())
  {
    if (SerializeState(&chunk)) PutDataInDict(dict, "data", &chunk);
  }
  else
  {
    SerializeParams(&chunk);
    PutDataInDict(dict, "data", &chunk);
  }
  *ppDict = dict;
  return noErr;
}

ComponentResult IPlugAU::SetState(CFDictionaryRef pDict)
{
  ComponentDescription cd{};
  OSErr err = GetComponentInfo(reinterpret_cast<Component>(mComponentInstance), &cd, nullptr, nullptr, nullptr);
  if (err != noErr) return err;
  // The host's value must really be a dictionary before any key is read.
  if (!pDict || CFGetTypeID(pDict) != CFDictionaryGetTypeID()) return kAudioUnitErr_InvalidPropertyValue;

  SInt32 version = 0, type = 0, subtype = 0, mfr = 0;
  std::string presetName;
  // All four numbers and the name must be present with the right types, and the identity must
  // match this component. The version is required but never compared.
  if (!GetNumberFromDict(pDict, "version", &version, kCFNumberSInt32Type) ||
      !GetNumberFromDict(pDict, "type", &type, kCFNumberSInt32Type) ||
      !GetNumberFromDict(pDict, "subtype", &subtype, kCFNumberSInt32Type) ||
      !GetNumberFromDict(pDict, "manufacturer", &mfr, kCFNumberSInt32Type) ||
      !GetStrFromDict(pDict, "name", &presetName) || type != (SInt32)cd.componentType ||
      subtype != (SInt32)cd.componentSubType || mfr != (SInt32)cd.componentManufacturer)
    return kAudioUnitErr_InvalidPropertyValue;

  ByteChunk chunk;
  if (!GetDataFromDict(pDict, "data", &chunk)) return kAudioUnitErr_InvalidPropertyValue;

  // A refused state leaves every parameter as it was, the named preset's
  // values included, and values staged for a switch still to come.
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  // Current and pending values are captured under the lock, so a refused state can restore them
  // exactly.
  std::vector<double> before((size_t)NParams()), staged((size_t)NParams());
  for (int i = 0; i < NParams(); ++i)
  {
    before[(size_t)i] = GetParam(i)->Value();
    staged[(size_t)i] = GetParam(i)->Pending();
  }

  // BeginStateRestore is always paired with EndStateRestore below, which is told whether the data
  // was read.
  BeginStateRestore();
  // The named preset is applied first, so values read from the data then override it.
  RestorePreset(presetName.c_str());

  int pos;
  if (DoesStateChunks())
  {
    pos = UnserializeState(&chunk, 0);
    // When the chunk reader consumes nothing, the same bytes are read again as a plain parameter
    // list.
    if (pos == 0) pos = UnserializeParams(&chunk, 0);
  }
  else
  {
    pos = UnserializeParams(&chunk, 0);
  }
  // A reader reports failure with a negative position, and 0 means it read nothing.
  EndStateRestore(pos > 0);
  if (pos <= 0)
  {
    // Both current and pending values are put back. OnParamReset then runs and the controls are
    // redrawn to show the restored values.
    for (int i = 0; i < NParams(); ++i)
    {
      GetParam(i)->SetValue(before[(size_t)i]);
      GetParam(i)->SetPending(staged[(size_t)i]);
    }
    OnParamReset();
    RedrawParamControls();
    return kAudioUnitErr_InvalidPropertyValue;
  }
  // On success the controls are redrawn to show the restored values.
  RedrawParamControls();
  return noErr;
}
