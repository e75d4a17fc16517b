// AudioUnit wrapper: construction, the component entry with its selector
// table, host identification, transport queries and MIDI output. Properties
// and class info are in IPlugAUProperties.cpp, render and buses in
// IPlugAURender.cpp.
#include "IPlugAU.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "audiounit/Gestalt.h"

#if __has_include("IGraphics.h")
#include "IGraphics.h"
#define KZ_AU_HAVE_GRAPHICS 1
#endif

// Each bundle defines MakePlug; a framework linked without one (unit tests
// of other parts) still links, and opening a component then fails.
IPlugAU* MakePlug() __attribute__((weak));

// A null object or one that is not a string leaves the text empty, so Get() then returns an empty
// C string.
CStrLocal::CStrLocal(CFStringRef str)
{
  if (!str || CFGetTypeID(str) != CFStringGetTypeID()) return;
  // The direct pointer is only a fast path; when the platform returns null for it, the code falls
  // through to the copying conversion below.
  if (const char* p = CFStringGetCStringPtr(str, kCFStringEncodingUTF8))
  {
    mStr = p;
    return;
  }
  // The buffer holds the largest UTF-8 size the string could need, plus one byte for the
  // terminator that CFStringGetCString writes.
  CFIndex n = CFStringGetMaximumSizeForEncoding(CFStringGetLength(str), kCFStringEncodingUTF8) + 1;
  std::string buf((size_t)n, '\0');
  // Assigning from c_str() keeps the text only up to its terminator, not the spare zero bytes of
  // the buffer; a failed conversion leaves the text empty.
  if (CFStringGetCString(str, buf.data(), n, kCFStringEncodingUTF8)) mStr = buf.c_str();
}

IPlugAU::IPlugAU(IPlugInstanceInfo instanceInfo, int nParams, const char* channelIOStr, int nPresets,
                 const char* effectName, const char* productName, const char* mfrName,
                 int vendorVersion, int uniqueID, int mfrID, int latency, bool flag1, bool flag2,
                 bool stateChunks, bool isInstrument)
  : IPlugBase(nParams, channelIOStr, nPresets, effectName, productName, mfrName, vendorVersion,
              uniqueID, mfrID, latency, flag1, flag2, stateChunks, isInstrument)
{
  mBundleIdentifier = instanceInfo.mBundleID;
  mViewFactoryClassName = instanceInfo.mCocoaViewFactoryClassName;

  // Two channels per bus; an odd last channel gets a bus of its own rather
  // than being dropped.
  const int nInBuses = (NInChannels() + 1) / 2;
  // Buses are counted by rounding up: 3 input channels give (3 + 1) / 2 = 2 buses, and each input
  // bus gets its own connection slot below.
  const int nOutBuses = (NOutChannels() + 1) / 2;
  for (int i = 0; i < nInBuses; ++i)
    mInputConnections.push_back(std::make_unique<SeqValue<InputBusConnection>>());
  // Bus i covers plug channels from 2 * i on; with 3 channels, bus 1 starts at channel 2 and gets
  // min(2, 3 - 2) = 1 channel.
  auto makeBus = [](int i, int nChannels) {
    auto bus = std::make_unique<BusChannels>();
    bus->mPlugChannelStartIdx = 2 * i;
    bus->mNPlugChannels = std::min(2, nChannels - 2 * i);
    return bus;
  };
  for (int i = 0; i < nInBuses; ++i) mInputBuses.push_back(makeBus(i, NInChannels()));
  for (int i = 0; i < nOutBuses; ++i) mOutputBuses.push_back(makeBus(i, NOutChannels()));

  // This runs only after the bus and connection vectors are filled, because it examines them.
  AssessInputConnections();
  // This block size holds until the host sets one of its own.
  SetBlockSize(1024);
  SetIsPlaying(false);
}

IPlugAU::~IPlugAU()
{
  // The unit closes with its editor mid-drag: the host hears the ends.
  CloseAllGUIGestures();
}

// ---------------------------------------------------------------- entry

ComponentResult IPlugAU::IPlugAUEntry(ComponentParameters* params, void* pPlug)
{
  // A null parameter block is rejected before any selector is read, and no exception escapes the
  // try below into the host.
  if (!params) return paramErr;
  // Nothing may unwind into the host.
  try
  {
    const SInt16 select = params->what;
    // Open is the only selector handled without an existing plug-in. It builds one through the
    // weak factory, which is null when no bundle defines MakePlug, and that case fails
    // initialization.
    if (select == kComponentOpenSelect)
    {
      auto* args = static_cast<ComponentOpenArgs*>(params->params);
      if (!args || !args->instance) return paramErr;
      IPlugAU* plug = MakePlug ? MakePlug() : nullptr;
      if (!plug) return kAudioUnitErr_FailedInitialization;
      // Host identification and preset pruning run on the new object before its pointer is stored
      // as the instance's storage.
      plug->HostSpecificInit();
      plug->PruneUninitializedPresets();
      plug->mComponentInstance = args->instance;
      // The stored pointer is what later calls receive as pPlug.
      SetComponentInstanceStorage(args->instance, reinterpret_cast<Handle>(plug));
      return noErr;
    }

    auto* plug = static_cast<IPlugAU*>(pPlug);
    // Selectors that arrive with no stored plug-in do nothing and report success.
    if (!plug) return noErr;

    // Close clears the connections and the instance storage before the delete, so no later call
    // can reach the freed object through the instance.
    if (select == kComponentCloseSelect)
    {
      plug->ClearConnections();
      if (plug->mComponentInstance) SetComponentInstanceStorage(plug->mComponentInstance, nullptr);
      delete plug;
      return noErr;
    }

    // Every other selector runs under the plug-in's recursive mutex, so a listener or callback
    // that calls back in on the same thread does not deadlock.
    std::lock_guard<std::recursive_mutex> lock(plug->mMutex);
    return plug->Dispatch(select, params->params);
  }
  catch (const std::bad_alloc&)
  {
    // An allocation failure is reported as out-of-memory; any other exception maps to a generic
    // cannot-do error.
    return memFullErr;
  }
  catch (...)
  {
    return kAudioUnitErr_CannotDoInCurrentContext;
  }
}

ComponentResult IPlugAU::Dispatch(SInt16 select, void* a)
{
  switch (select)
  {
    case kComponentCanDoSelect:
    {
      auto* args = static_cast<ComponentCanDoArgs*>(a);
      if (!args) return 0;
      // The UInt16 cast turns a negative selector into a large value. Only selectors 0 through 17
      // whose bit is set in the mask answer 1, and every other selector answers 0.
      const unsigned s = (unsigned)(UInt16)args->selector;
      return (s <= 17 && ((0x3CEFEu >> s) & 1u)) ? 1 : 0;
    }
    case kComponentVersionSelect:
      return GetEffectVersion(false);
    case kAudioUnitInitializeSelect:
      // Initialization fails when the current channel setup is not legal; otherwise parameters are
      // reset and the plug-in is activated.
      if (!CheckLegalIO()) return badComponentSelector;
      mUnitInitialized = true;
      OnParamReset();
      OnActivate(true);
      return noErr;
    case kAudioUnitUninitializeSelect:
      mUnitInitialized = false;
      OnActivate(false);
      return noErr;
    case kAudioUnitGetPropertyInfoSelect:
    {
      auto* args = static_cast<AudioUnitGetPropertyInfoArgs*>(a);
      if (!args) return paramErr;
      UInt32 size = 0;
      Boolean writable = false;
      // Null size or writable pointers are replaced by locals, so GetProperty always has somewhere
      // to write; the null data pointer makes it report only size and writability.
      UInt32* pSize = args->outDataSize ? args->outDataSize : &size;
      Boolean* pWritable = args->outWritable ? args->outWritable : &writable;
      *pWritable = false;
      return GetProperty(args->inID, args->inScope, args->inElement, pSize, pWritable, nullptr);
    }
    case kAudioUnitGetPropertySelect:
    {
      auto* args = static_cast<AudioUnitGetPropertyArgs*>(a);
      if (!args) return paramErr;
      UInt32 localSize = 0;
      UInt32* pSize = args->ioDataSize ? args->ioDataSize : &localSize;
      Boolean writable = false;
      // Without a buffer, only the size is reported, into the caller's pointer or a local.
      if (!args->outData)
        return GetProperty(args->inID, args->inScope, args->inElement, pSize, &writable, nullptr);
      // The caller's buffer must hold the whole answer before anything is written.
      UInt32 needed = 0;
      // The first pass only measures. If needed is 8 and the caller offers 4, the call fails and
      // nothing is written; otherwise the size is set to exactly needed before the second pass
      // writes the data.
      ComponentResult r = GetProperty(args->inID, args->inScope, args->inElement, &needed, &writable, nullptr);
      if (r != noErr) return r;
      if (*pSize < needed) return kAudioUnitErr_InvalidPropertyValue;
      *pSize = needed;
      return GetProperty(args->inID, args->inScope, args->inElement, pSize, &writable, args->outData);
    }
    case kAudioUnitSetPropertySelect:
    {
      auto* args = static_cast<AudioUnitSetPropertyArgs*>(a);
      if (!args) return paramErr;
      return SetProperty(args->inID, args->inScope, args->inElement, args->inDataSize, args->inData);
    }
    case kAudioUnitGetParameterSelect:
    {
      auto* args = static_cast<AudioUnitGetParameterArgs*>(a);
      if (!args) return paramErr;
      return GetParamProc(this, args->inID, args->inScope, args->inElement, args->outValue);
    }
    case kAudioUnitSetParameterSelect:
    {
      auto* args = static_cast<AudioUnitSetParameterArgs*>(a);
      if (!args) return paramErr;
      return SetParamProc(this, args->inID, args->inScope, args->inElement, args->inValue,
                          args->inBufferOffsetInFrames);
    }
    case kAudioUnitResetSelect:
      Reset();
      return noErr;
    case kAudioUnitAddPropertyListenerSelect:
    {
      auto* args = static_cast<AudioUnitPropertyListenerArgs*>(a);
      if (!args) return paramErr;
      // A listener already registered for the same property and procedure is not added again, even
      // when its user data differs.
      for (const PropertyListener& l : mPropertyListeners)
        if (l.mPropID == args->inID && l.mListenerProc == args->inProc) return noErr;
      mPropertyListeners.push_back({args->inID, args->inProc, args->inProcUserData});
      return noErr;
    }
    case kAudioUnitRemovePropertyListenerSelect:
    case kAudioUnitRemovePropertyListenerWithUserDataSelect:
    {
      auto* args = static_cast<AudioUnitPropertyListenerArgs*>(a);
      if (!args) return paramErr;
      // The plain remove matches property and procedure; the with-user-data variant also requires
      // the user data to match. Only the first match is removed, and finding none still reports
      // success.
      const bool withData = select == kAudioUnitRemovePropertyListenerWithUserDataSelect;
      for (auto it = mPropertyListeners.begin(); it != mPropertyListeners.end(); ++it)
        if (it->mPropID == args->inID && it->mListenerProc == args->inProc &&
            (!withData || it->mProcArgs == args->inProcUserData))
        {
          mPropertyListeners.erase(it);
          break;
        }
      return noErr;
    }
    case kAudioUnitRenderSelect:
    {
      auto* args = static_cast<AudioUnitRenderArgs*>(a);
      if (!args) return paramErr;
      return RenderProc(this, args->ioActionFlags, args->inTimeStamp, args->inOutputBusNumber,
                        args->inNumberFrames, args->ioData);
    }
    case kAudioUnitAddRenderNotifySelect:
    {
      auto* args = static_cast<AudioUnitRenderNotifyArgs*>(a);
      if (!args || !args->inProc) return paramErr;
      // The list is copied, changed and stored whole through SeqValue, so the render thread always
      // reads a consistent list. Once kMaxRenderNotify entries are held, a further add fails with
      // memFullErr.
      RenderNotifyList list = mRenderNotifications.Load();
      if (list.mCount >= kMaxRenderNotify) return memFullErr;
      list.mEntries[list.mCount++] = {args->inProc, args->inProcRefCon};
      mRenderNotifications.Store(list);
      return noErr;
    }
    case kAudioUnitRemoveRenderNotifySelect:
    {
      auto* args = static_cast<AudioUnitRenderNotifyArgs*>(a);
      if (!args) return paramErr;
      RenderNotifyList list = mRenderNotifications.Load();
      for (int i = 0; i < list.mCount; ++i)
        if (list.mEntries[i].inputProc == args->inProc)
        {
          // Later entries shift down by one and keep their order; only the first entry with this
          // procedure is removed.
          for (int k = i + 1; k < list.mCount; ++k) list.mEntries[k - 1] = list.mEntries[k];
          --list.mCount;
          mRenderNotifications.Store(list);
          break;
        }
      return noErr;
    }
    case kAudioUnitScheduleParametersSelect:
    {
      auto* args = static_cast<AudioUnitScheduleParametersArgs*>(a);
      if (!args) return paramErr;
      // A nonzero count with no event array is rejected.
      if (args->inNumParamEvents > 0 && !args->inParameterEvent) return paramErr;
      for (UInt32 i = 0; i < args->inNumParamEvents; ++i)
      {
        const AudioUnitParameterEvent& e = args->inParameterEvent[i];
        // Only immediate events are applied and the others are skipped. The first failing event
        // stops the loop, and events applied before it stay applied.
        if (e.eventType != kParameterEvent_Immediate) continue;
        ComponentResult r = SetParamProc(this, e.parameter, e.scope, e.element,
                                         e.eventValues.immediate.value,
                                         e.eventValues.immediate.bufferOffset);
        if (r != noErr) return r;
      }
      return noErr;
    }
    case kMusicDeviceMIDIEventSelect:
    {
      auto* args = static_cast<MusicDeviceMIDIEventArgs*>(a);
      if (!args) return paramErr;
      IMidiMsg msg((int)args->inOffsetSampleFrame, (uint8_t)args->inStatus, (uint8_t)args->inData1,
                   (uint8_t)args->inData2);
      ProcessMidiMsg(&msg);
      return noErr;
    }
    // These selectors succeed without doing anything.
    case kMusicDevicePrepareInstrumentSelect:
    case kMusicDeviceReleaseInstrumentSelect:
      return noErr;
    case kMusicDeviceStartNoteSelect:
    {
      auto* args = static_cast<MusicDeviceStartNoteArgs*>(a);
      if (!args || !args->inParams) return paramErr;
      const double pitch = args->inParams->mPitch, velocity = args->inParams->mVelocity;
      // NaN or infinite pitch and velocity are rejected before any conversion to int.
      if (!std::isfinite(pitch) || !std::isfinite(velocity)) return paramErr;
      // Pitch is clamped to 0..127 and then truncated, so 60.7 becomes note 60. The note number
      // also serves as the instance ID, which lets stop-note rebuild the note-off from it.
      const int note = (int)std::clamp(pitch, 0.0, 127.0);
      if (args->outNoteInstanceID) *args->outNoteInstanceID = (NoteInstanceID)note;
      IMidiMsg msg((int)args->inOffsetSampleFrame, 0x90, (uint8_t)note,
                   (uint8_t)(int)std::clamp(velocity, 0.0, 127.0));
      ProcessMidiMsg(&msg);
      return noErr;
    }
    case kMusicDeviceStopNoteSelect:
    {
      auto* args = static_cast<MusicDeviceStopNoteArgs*>(a);
      if (!args) return paramErr;
      // The note-off takes its note from the instance ID narrowed to a byte and uses velocity 0.
      IMidiMsg msg((int)args->inOffsetSampleFrame, 0x80, (uint8_t)args->inNoteInstanceID, 0);
      ProcessMidiMsg(&msg);
      return noErr;
    }
    default:
      // Unknown selectors are refused.
      return badComponentSelector;
  }
}

ComponentResult IPlugAU::GetProc(AudioUnitElement type, UInt32* pDataSize, void* pData)
{
  // A caller handed these pointers calls the static procedures directly, without going through the
  // entry and its lock.
  void* proc = nullptr;
  switch (type)
  {
    case kAudioUnitGetParameterSelect:
      proc = reinterpret_cast<void*>(&IPlugAU::GetParamProc);
      break;
    case kAudioUnitSetParameterSelect:
      proc = reinterpret_cast<void*>(&IPlugAU::SetParamProc);
      break;
    case kAudioUnitRenderSelect:
      proc = reinterpret_cast<void*>(&IPlugAU::RenderProc);
      break;
    default:
      // Any other selector is refused and nothing is written.
      return kAudioUnitErr_InvalidElement;
  }
  // Either output pointer may be null; the size written is that of one pointer.
  if (pDataSize) *pDataSize = sizeof(void*);
  if (pData) *static_cast<void**>(pData) = proc;
  return noErr;
}

// ---------------------------------------------------------------- Carbon view

namespace {
// One record is kept per open Carbon view: the view's own instance and the plug-in it edits, which
// stays null until view creation.
struct CarbonViewRecord
{
  ComponentInstance mView = nullptr;
  IPlugAU* mPlug = nullptr;
};
}  // namespace

ComponentResult IPlugAU::IPlugAUCarbonViewEntry(ComponentParameters* params, void* pView)
{
  if (!params) return paramErr;
  try
  {
    auto* rec = static_cast<CarbonViewRecord*>(pView);
    switch (params->what)
    {
      case kComponentOpenSelect:
      {
        auto* args = static_cast<ComponentOpenArgs*>(params->params);
        if (!args || !args->instance) return paramErr;
        // The record is allocated on open, kept as the view instance's storage and deleted on
        // close.
        auto* r = new CarbonViewRecord;
        r->mView = args->instance;
        SetComponentInstanceStorage(args->instance, reinterpret_cast<Handle>(r));
        return noErr;
      }
      case kComponentCloseSelect:
        // A close with no record does nothing.
        if (!rec) return noErr;
#ifdef KZ_AU_HAVE_GRAPHICS
        // The window closes only when view creation found a plug-in that has a GUI; OnGUIClose
        // runs before CloseWindow.
        if (rec->mPlug && rec->mPlug->GetGUI())
        {
          rec->mPlug->OnGUIClose();
          rec->mPlug->GetGUI()->CloseWindow();
        }
#endif
        SetComponentInstanceStorage(rec->mView, nullptr);
        delete rec;
        return noErr;
      case kAudioUnitCarbonViewCreateSelect:
      {
        auto* args = static_cast<AudioUnitCarbonViewCreateArgs*>(params->params);
        if (!rec || !args) return badComponentSelector;
        // The plug-in is found through the edited unit's instance storage, the pointer the main
        // entry stored on open.
        rec->mPlug = static_cast<IPlugAU*>(
            static_cast<void*>(GetComponentInstanceStorage(args->inEditAudioUnit)));
        if (!rec->mPlug || !rec->mPlug->GetGUI()) return badComponentSelector;
#ifdef KZ_AU_HAVE_GRAPHICS
        void* control = rec->mPlug->GetGUI()->OpenWindow(args->inWindow, args->inParentControl);
        // The output control pointer is optional.
        if (args->outControl) *args->outControl = control;
#endif
        // OnGUIOpen is called whether or not the graphics header is available.
        rec->mPlug->OnGUIOpen();
        return noErr;
      }
      default:
        return badComponentSelector;
    }
  }
  catch (...)
  {
    return memFullErr;
  }
}

// ---------------------------------------------------------------- host identity

void IPlugAU::HostSpecificInit()
{
  GetHost();
}

int IPlugAU::GetHost()
{
  // Any value other than -1 is returned as cached, so the main bundle is examined at most until
  // SetHost stores a result.
  if (mHost != -1) return mHost;
  CFBundleRef main = CFBundleGetMainBundle();
  CFStringRef id = main ? CFBundleGetIdentifier(main) : nullptr;
  if (id)
  {
    CStrLocal name(id);
    // The host is identified by its main bundle identifier, or by an empty name when there is
    // none; the version passed is always 0.
    SetHost(name.Get(), 0);
  }
  else
  {
    SetHost("", 0);
  }
  return mHost;
}

// ---------------------------------------------------------------- transport

void IPlugAU::GetTime(double* samplePos, double* tempo, double* musicalPos, double* lastBar,
                      int* numerator, int* denominator, double* cycleStart, double* cycleEnd,
                      bool* transportRunning, bool* transportCycle)
{
  // These defaults stand whenever a callback is missing or reports a non-positive value: -1 for
  // positions, a tempo of 120 and 4/4.
  double sp = -1.0, t = 120.0, mp = -1.0, lb = -1.0, cs = -1.0, ce = -1.0;
  int num = 4, den = 4;
  bool running = false, cycling = false;
  const HostCallbackInfo cb = HostCallbacks();
  if (cb.beatAndTempoProc)
  {
    Float64 beat = 0.0, bpm = 0.0;
    cb.beatAndTempoProc(cb.hostUserData, &beat, &bpm);
    if (bpm > 0.0) t = bpm;
    // Only a positive beat replaces the default, so a host at beat 0 is reported as -1.
    if (beat > 0.0) mp = beat;
  }
  if (cb.transportStateProc)
  {
    Boolean playing = false, changed = false, cyc = false;
    Float64 sample = 0.0, start = 0.0, end = 0.0;
    cb.transportStateProc(cb.hostUserData, &playing, &changed, &sample, &cyc, &start, &end);
    if (sample > 0.0) sp = sample;
    running = playing;
    cycling = cyc;
    if (start > 0.0) cs = start;
    if (end > 0.0) ce = end;
  }
  if (cb.musicalTimeLocationProc)
  {
    UInt32 delta = 0, d = 0;
    Float32 n = 0.f;
    Float64 bar = 0.0;
    cb.musicalTimeLocationProc(cb.hostUserData, &delta, &n, &d, &bar);
    // The numerator is used only when it is finite and under 1e9 in magnitude, so the int
    // conversion cannot overflow. The denominator is taken as given, including 0.
    if (std::isfinite(n) && std::fabs(n) < 1e9f) num = (int)n;
    den = (int)d;
    if (bar > 0.0) lb = bar;
  }
  // Each output pointer is optional.
  if (samplePos) *samplePos = sp;
  if (tempo) *tempo = t;
  if (musicalPos) *musicalPos = mp;
  if (lastBar) *lastBar = lb;
  if (numerator) *numerator = num;
  if (denominator) *denominator = den;
  if (cycleStart) *cycleStart = cs;
  if (cycleEnd) *cycleEnd = ce;
  if (transportRunning) *transportRunning = running;
  if (transportCycle) *transportCycle = cycling;
}

int IPlugAU::GetSamplePos()
{
  const HostCallbackInfo cb = HostCallbacks();
  if (!cb.transportStateProc) return 0;
  Boolean playing = false, changed = false, cyc = false;
  Float64 sample = 0.0, start = 0.0, end = 0.0;
  cb.transportStateProc(cb.hostUserData, &playing, &changed, &sample, &cyc, &start, &end);
  // A NaN fails both comparisons, so it returns 0, as does any sample position outside the int
  // range.
  if (!(sample > -2147483648.0 && sample < 2147483648.0)) return 0;
  return (int)sample;
}

double IPlugAU::GetTempo()
{
  const HostCallbackInfo cb = HostCallbacks();
  if (cb.beatAndTempoProc)
  {
    Float64 beat = 0.0, bpm = 0.0;
    cb.beatAndTempoProc(cb.hostUserData, &beat, &bpm);
    // The last valid tempo is kept atomically, so a missing callback or an invalid value returns
    // the previous tempo, which starts at 120.
    if (bpm > 0.0 && std::isfinite(bpm)) mTempo.store(bpm, std::memory_order_relaxed);
  }
  return mTempo.load(std::memory_order_relaxed);
}

double IPlugAU::GetPPQPos()
{
  const HostCallbackInfo cb = HostCallbacks();
  // The beat is returned as the host reports it, or 0 when there is no callback.
  if (!cb.beatAndTempoProc) return 0.0;
  Float64 beat = 0.0, bpm = 0.0;
  cb.beatAndTempoProc(cb.hostUserData, &beat, &bpm);
  return beat;
}

bool IPlugAU::isPlaying()
{
  const HostCallbackInfo cb = HostCallbacks();
  if (!cb.transportStateProc) return false;
  Boolean playing = false, changed = false, cyc = false;
  Float64 sample = 0.0, start = 0.0, end = 0.0;
  cb.transportStateProc(cb.hostUserData, &playing, &changed, &sample, &cyc, &start, &end);
  return playing && changed;
}

bool IPlugAU::isInCycle()
{
  const HostCallbackInfo cb = HostCallbacks();
  if (!cb.transportStateProc) return false;
  Boolean playing = false, changed = false, cyc = false;
  Float64 sample = 0.0, start = 0.0, end = 0.0;
  cb.transportStateProc(cb.hostUserData, &playing, &changed, &sample, &cyc, &start, &end);
  return cyc;
}

void IPlugAU::GetTimeSig(int* numerator, int* denominator)
{
  const HostCallbackInfo cb = HostCallbacks();
  if (!cb.musicalTimeLocationProc) return;
  UInt32 delta = 0, d = 0;
  Float32 n = 0.f;
  Float64 bar = 0.0;
  cb.musicalTimeLocationProc(cb.hostUserData, &delta, &n, &d, &bar);
  // A numerator that cannot be represented becomes 0. Without a callback, both outputs are left
  // untouched.
  if (numerator) *numerator = (std::isfinite(n) && std::fabs(n) < 1e9f) ? (int)n : 0;
  if (denominator) *denominator = (int)d;
}

// ---------------------------------------------------------------- MIDI output

bool IPlugAU::SendMidiMsg(IMidiMsg* msg)
{
  const AUMIDIOutputCallbackStruct out = mMidiOutput.Load();
  // The callback pair is read as one consistent copy. No callback or a null message returns false.
  if (!out.midiOutputCallback || !msg) return false;
  auto* list = reinterpret_cast<MIDIPacketList*>(mMidiPackets);
  // The packet list is rebuilt on each call in the plug-in's fixed buffer. It holds a single
  // 3-byte packet, timestamped with the message's sample offset.
  MIDIPacket* pkt = MIDIPacketListInit(list);
  const Byte data[3] = {msg->mStatus, msg->mData1, msg->mData2};
  pkt = MIDIPacketListAdd(list, sizeof(mMidiPackets), pkt, (MIDITimeStamp)(UInt32)msg->mOffset, 3, data);
  // A null return means the packet did not fit in the buffer.
  if (!pkt) return false;
  // The host receives the timestamp of the last render together with the list.
  const AudioTimeStamp ts = mLastRenderTimeStamp.Load();
  return out.midiOutputCallback(out.userData, &ts, 0, list) == noErr;
}

bool IPlugAU::SendMidiMsgs(std::vector<IMidiMsg>* msgs)
{
  // Messages are sent in order; individual failures are ignored and the call always returns true.
  if (msgs)
    for (IMidiMsg& m : *msgs) SendMidiMsg(&m);
  return true;
}
