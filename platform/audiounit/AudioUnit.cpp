// Host-side calls on a unit (each goes through the unit's component entry)
// and the process-wide registry of parameter-event listeners.
#include "audiounit/AudioUnit.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The build stops if any of these structures changes size; they cross the component boundary as
// untyped memory together with byte counts.
static_assert(sizeof(AudioStreamBasicDescription) == 40);
static_assert(sizeof(AudioUnitParameterInfo) == 104);
static_assert(sizeof(AURenderCallbackStruct) == 16);
static_assert(sizeof(AudioUnitConnection) == 16);
static_assert(sizeof(AUPreset) == 16);
static_assert(sizeof(AudioUnitCocoaViewInfo) == 16);
static_assert(sizeof(AudioUnitParameterStringFromValue) == 24);
static_assert(sizeof(AudioUnitParameterIDName) == 16);
static_assert(sizeof(AudioUnitParameterValueFromString) == 24);
static_assert(sizeof(HostCallbackInfo) == 32);
static_assert(sizeof(AUMIDIOutputCallbackStruct) == 16);
static_assert(sizeof(ComponentDescription) == 20);

namespace {
// Passes the argument block's address and its sizeof, so the component entry receives each call's
// arguments packed in one structure.
template <class Args>
ComponentResult call(AudioUnit unit, SInt16 what, Args& args) {
  return CallComponentDispatch(unit, what, &args, sizeof args);
}
}  // namespace

extern "C" {

ComponentResult AudioUnitInitialize(AudioUnit unit) {
  // Calls without arguments pass a null block and a size of zero.
  return CallComponentDispatch(unit, kAudioUnitInitializeSelect, nullptr, 0);
}
ComponentResult AudioUnitUninitialize(AudioUnit unit) {
  return CallComponentDispatch(unit, kAudioUnitUninitializeSelect, nullptr, 0);
}
ComponentResult AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                                         AudioUnitElement inElement, UInt32* outDataSize, Boolean* outWritable) {
  // Aggregate initialisation fills fields in declaration order, so the parameter order here must
  // follow the field order of the argument structure; the same holds for every wrapper below.
  AudioUnitGetPropertyInfoArgs a{inID, inScope, inElement, outDataSize, outWritable};
  return call(unit, kAudioUnitGetPropertyInfoSelect, a);
}
ComponentResult AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                                     AudioUnitElement inElement, void* outData, UInt32* ioDataSize) {
  AudioUnitGetPropertyArgs a{inID, inScope, inElement, outData, ioDataSize};
  return call(unit, kAudioUnitGetPropertySelect, a);
}
ComponentResult AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                                     AudioUnitElement inElement, const void* inData, UInt32 inDataSize) {
  AudioUnitSetPropertyArgs a{inID, inScope, inElement, inData, inDataSize};
  return call(unit, kAudioUnitSetPropertySelect, a);
}
ComponentResult AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID inID, AudioUnitScope inScope,
                                      AudioUnitElement inElement, AudioUnitParameterValue* outValue) {
  AudioUnitGetParameterArgs a{inID, inScope, inElement, outValue};
  return call(unit, kAudioUnitGetParameterSelect, a);
}
ComponentResult AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID inID, AudioUnitScope inScope,
                                      AudioUnitElement inElement, AudioUnitParameterValue inValue,
                                      UInt32 inBufferOffsetInFrames) {
  AudioUnitSetParameterArgs a{inID, inScope, inElement, inValue, inBufferOffsetInFrames};
  return call(unit, kAudioUnitSetParameterSelect, a);
}
ComponentResult AudioUnitReset(AudioUnit unit, AudioUnitScope inScope, AudioUnitElement inElement) {
  AudioUnitResetArgs a{inScope, inElement};
  return call(unit, kAudioUnitResetSelect, a);
}
ComponentResult AudioUnitAddPropertyListener(AudioUnit unit, AudioUnitPropertyID inID,
                                             AudioUnitPropertyListenerProc inProc, void* inProcUserData) {
  AudioUnitPropertyListenerArgs a{inID, inProc, inProcUserData};
  return call(unit, kAudioUnitAddPropertyListenerSelect, a);
}
ComponentResult AudioUnitRemovePropertyListener(AudioUnit unit, AudioUnitPropertyID inID,
                                                AudioUnitPropertyListenerProc inProc) {
  // Uses the same argument structure as the user-data variant, with null user data; the two calls
  // differ only by their selector.
  AudioUnitPropertyListenerArgs a{inID, inProc, nullptr};
  return call(unit, kAudioUnitRemovePropertyListenerSelect, a);
}
ComponentResult AudioUnitRemovePropertyListenerWithUserData(AudioUnit unit, AudioUnitPropertyID inID,
                                                            AudioUnitPropertyListenerProc inProc,
                                                            void* inProcUserData) {
  AudioUnitPropertyListenerArgs a{inID, inProc, inProcUserData};
  return call(unit, kAudioUnitRemovePropertyListenerWithUserDataSelect, a);
}
ComponentResult AudioUnitAddRenderNotify(AudioUnit unit, AURenderCallback inProc, void* inProcRefCon) {
  AudioUnitRenderNotifyArgs a{inProc, inProcRefCon};
  return call(unit, kAudioUnitAddRenderNotifySelect, a);
}
ComponentResult AudioUnitRemoveRenderNotify(AudioUnit unit, AURenderCallback inProc, void* inProcRefCon) {
  AudioUnitRenderNotifyArgs a{inProc, inProcRefCon};
  return call(unit, kAudioUnitRemoveRenderNotifySelect, a);
}
ComponentResult AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags,
                                const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber, UInt32 inNumberFrames,
                                AudioBufferList* ioData) {
  AudioUnitRenderArgs a{ioActionFlags, inTimeStamp, inOutputBusNumber, inNumberFrames, ioData};
  return call(unit, kAudioUnitRenderSelect, a);
}
ComponentResult AudioUnitScheduleParameters(AudioUnit unit, const AudioUnitParameterEvent* inParameterEvent,
                                            UInt32 inNumParamEvents) {
  AudioUnitScheduleParametersArgs a{inParameterEvent, inNumParamEvents};
  return call(unit, kAudioUnitScheduleParametersSelect, a);
}
ComponentResult MusicDeviceMIDIEvent(AudioUnit unit, UInt32 inStatus, UInt32 inData1, UInt32 inData2,
                                     UInt32 inOffsetSampleFrame) {
  MusicDeviceMIDIEventArgs a{inStatus, inData1, inData2, inOffsetSampleFrame};
  return call(unit, kMusicDeviceMIDIEventSelect, a);
}
ComponentResult MusicDeviceStartNote(AudioUnit unit, MusicDeviceInstrumentID inInstrument,
                                     MusicDeviceGroupID inGroupID, NoteInstanceID* outNoteInstanceID,
                                     UInt32 inOffsetSampleFrame, const MusicDeviceNoteParams* inParams) {
  MusicDeviceStartNoteArgs a{inInstrument, inGroupID, outNoteInstanceID, inOffsetSampleFrame, inParams};
  return call(unit, kMusicDeviceStartNoteSelect, a);
}
ComponentResult MusicDeviceStopNote(AudioUnit unit, MusicDeviceGroupID inGroupID, NoteInstanceID inNoteInstanceID,
                                    UInt32 inOffsetSampleFrame) {
  MusicDeviceStopNoteArgs a{inGroupID, inNoteInstanceID, inOffsetSampleFrame};
  return call(unit, kMusicDeviceStopNoteSelect, a);
}
ComponentResult AudioUnitCarbonViewCreate(ComponentInstance view, AudioUnit inEditAudioUnit, void* inWindow,
                                          void* inParentControl, const Float32Point* inLocation,
                                          const Float32Point* inSize, void** outControl) {
  AudioUnitCarbonViewCreateArgs a{inEditAudioUnit, inWindow, inParentControl, inLocation, inSize, outControl};
  // This call is dispatched to the view component, not to the unit being edited, which travels
  // inside the arguments.
  return call(view, kAudioUnitCarbonViewCreateSelect, a);
}

}  // extern "C"

// ---- parameter-event listeners

struct KZEventListener {
  // proc and refCon are set once at creation and passed back to proc on each call.
  AUEventListenerProc proc = nullptr;
  void* refCon = nullptr;
  // The stored object counts only when a registration is removed; matching in
  // AUEventListenerNotify compares events alone.
  struct Registration {
    void* object;
    AudioUnitEvent event;
  };
  std::vector<Registration> registrations;  // guarded by the registry mutex
  // Counts calls to this listener that AUEventListenerNotify has chosen but not yet finished;
  // AUListenerDispose waits for this count to fall.
  int running = 0;                          // calls in progress, guarded by the registry mutex
  // Set by AUListenerDispose under the registry mutex and checked by AUEventListenerNotify just
  // before each call.
  bool disposed = false;
};

namespace {
struct Listeners {
  std::mutex m;
  std::condition_variable idle;
  std::vector<std::shared_ptr<KZEventListener>> list;
};
Listeners& listeners() {
  // The registry is never deleted, so calls made while other static objects are being destroyed
  // still find it.
  static Listeners* l = new Listeners;  // lives as long as the process
  return *l;
}
// Points to the listener whose proc is running on this thread; it is null outside any call.
thread_local KZEventListener* tRunning = nullptr;

// The event types must be equal. A null unit in the registration matches any unit, and
// kAUParameterListener_AnyParameter matches any parameter ID; scope and element are not compared.
bool sameTarget(const AudioUnitEvent& reg, const AudioUnitEvent& ev) {
  if (reg.mEventType != ev.mEventType) return false;
  // Parameter and property arguments share their first two fields' layout.
  const AudioUnitParameter& r = reg.mArgument.mParameter;
  const AudioUnitParameter& e = ev.mArgument.mParameter;
  if (r.mAudioUnit && r.mAudioUnit != e.mAudioUnit) return false;
  if (r.mParameterID != kAUParameterListener_AnyParameter && r.mParameterID != e.mParameterID) return false;
  return true;
}
}  // namespace

extern "C" {

OSStatus AUEventListenerCreate(AUEventListenerProc inProc, void* inCallbackRefCon, AUEventListenerRef* outListener) {
  if (!inProc || !outListener) return paramErr;
  // The registry's shared_ptr owns the listener; the caller gets a raw pointer that stays valid
  // until AUListenerDispose removes it and running calls let go of their copies.
  auto l = std::make_shared<KZEventListener>();
  l->proc = inProc;
  l->refCon = inCallbackRefCon;
  Listeners& ls = listeners();
  std::lock_guard<std::mutex> lock(ls.m);
  ls.list.push_back(l);
  *outListener = l.get();
  return noErr;
}

OSStatus AUEventListenerAddEventType(AUEventListenerRef inListener, void* inObject, const AudioUnitEvent* inEvent) {
  if (!inListener || !inEvent) return paramErr;
  std::lock_guard<std::mutex> lock(listeners().m);
  // Nothing is deduplicated: adding the same event twice stores two registrations.
  inListener->registrations.push_back({inObject, *inEvent});
  return noErr;
}

OSStatus AUEventListenerRemoveEventType(AUEventListenerRef inListener, void* inObject, const AudioUnitEvent* inEvent) {
  if (!inListener || !inEvent) return paramErr;
  std::lock_guard<std::mutex> lock(listeners().m);
  auto& regs = inListener->registrations;
  // Removes the first registration that matches by object, type, unit and parameter ID, and
  // returns noErr whether or not one matched.
  for (auto it = regs.begin(); it != regs.end(); ++it)
    if (it->object == inObject && it->event.mEventType == inEvent->mEventType &&
        it->event.mArgument.mParameter.mAudioUnit == inEvent->mArgument.mParameter.mAudioUnit &&
        it->event.mArgument.mParameter.mParameterID == inEvent->mArgument.mParameter.mParameterID) {
      regs.erase(it);
      return noErr;
    }
  return noErr;
}

OSStatus AUListenerDispose(AUEventListenerRef inListener) {
  if (!inListener) return paramErr;
  Listeners& ls = listeners();
  std::unique_lock<std::mutex> lock(ls.m);
  auto it = std::find_if(ls.list.begin(), ls.list.end(), [&](auto& p) { return p.get() == inListener; });
  // A pointer not in the registry, whether already disposed or never created, gives paramErr.
  if (it == ls.list.end()) return paramErr;
  // The local copy keeps the listener alive after the erase while this call waits.
  std::shared_ptr<KZEventListener> keep = *it;
  ls.list.erase(it);
  keep->disposed = true;
  // A listener that disposes itself from inside its own call cannot wait for it.
  int own = tRunning == inListener ? 1 : 0;
  // The wait releases the mutex until running falls to own. From inside the listener's own call,
  // running is 1 and own is 1, so it returns at once.
  ls.idle.wait(lock, [&] { return keep->running <= own; });
  return noErr;
}

OSStatus AUEventListenerNotify(AUEventListenerRef inSendingListener, void*, const AudioUnitEvent* inEvent) {
  if (!inEvent) return paramErr;
  Listeners& ls = listeners();
  // Under the lock, the matching listeners are copied and their running counts raised, so the
  // calls can run without the mutex while AUListenerDispose still waits for them.
  std::vector<std::shared_ptr<KZEventListener>> targets;
  {
    std::lock_guard<std::mutex> lock(ls.m);
    for (auto& l : ls.list) {
      // The sending listener is skipped, so it is not told of its own change.
      if (l.get() == inSendingListener) continue;
      for (auto& r : l->registrations)
        if (sameTarget(r.event, *inEvent)) {
          targets.push_back(l);
          ++l->running;
          // One matching registration is enough; a listener with several matching registrations is
          // still called only once.
          break;
        }
    }
  }
  AudioUnitParameterValue value = 0;
  // The value is read once, for parameter value changes only, and only when someone listens; a
  // failed read, and any other event type, passes 0.
  if (!targets.empty() && inEvent->mEventType == kAudioUnitEvent_ParameterValueChange) {
    const AudioUnitParameter& p = inEvent->mArgument.mParameter;
    if (AudioUnitGetParameter(p.mAudioUnit, p.mParameterID, p.mScope, p.mElement, &value) != noErr) value = 0;
  }
  for (auto& l : targets) {
    bool live;
    {
      std::lock_guard<std::mutex> lock(ls.m);
      // A listener disposed after the snapshot was taken is skipped here but still counted down
      // below.
      live = !l->disposed;
    }
    if (live) {
      // Saves and later restores the outer value, so a nested notify from inside proc leaves the
      // right listener marked.
      KZEventListener* outer = tRunning;
      tRunning = l.get();
      // Called without the mutex, so proc may itself add, remove, notify or dispose.
      l->proc(l->refCon, nullptr, inEvent, 0, value);
      tRunning = outer;
    }
    std::lock_guard<std::mutex> lock(ls.m);
    --l->running;
    // Every decrement wakes the waiters, so an AUListenerDispose waiting on this listener sees the
    // new count.
    ls.idle.notify_all();
  }
  return noErr;
}

}  // extern "C"
