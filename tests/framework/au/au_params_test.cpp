// Parameters, value texts, parameter events, MIDI, latency and class info.
#include "AUHarness.h"

using namespace auh;

namespace {
// Parameter IDs 0 to 7 in the unit's numbering; kNumParams, 8, is the first invalid ID.
enum
{
  kBool = 0,
  kInt,
  kEnum,
  kGain,
  kPower,
  kMid,
  kFreq,
  kTime,
  kNumParams
};

std::string Str(CFStringRef s)
{
  // CFStringGetCStringPtr can return null when no direct pointer is available, and the text then
  // compares as empty.
  const char* p = CFStringGetCStringPtr(s, kCFStringEncodingUTF8);
  return p ? p : "";
}

CFStringRef Key(const char* k)
{
  // Returns a new string that the caller must release.
  return CFStringCreateWithCString(nullptr, k, kCFStringEncodingUTF8);
}

CFMutableDictionaryRef GetClassInfo(AudioUnit u)
{
  CFMutableDictionaryRef d = nullptr;
  UInt32 size = sizeof d;
  // The returned dictionary belongs to the caller, who releases it.
  EXPECT_EQ(noErr, AudioUnitGetProperty(u, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &d, &size));
  return d;
}

OSStatus SetClassInfo(AudioUnit u, CFDictionaryRef d)
{
  // The property value is the dictionary reference itself, so its address and the size of a
  // reference are passed.
  return AudioUnitSetProperty(u, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &d, sizeof d);
}

// Listens to parameter events of every unit; remembers (type, parameter, value).
struct EventLog
{
  struct Ev
  {
    AudioUnitEventType type;
    AudioUnitParameterID id;
    float value;
    bool operator==(const Ev&) const = default;
  };
  std::vector<Ev> events;
  AUEventListenerRef listener = nullptr;

  // Registers the three parameter event types for any parameter of this unit only, each delivered
  // to On with this log as the reference.
  explicit EventLog(AudioUnit unit)
  {
    AUEventListenerCreate(&EventLog::On, this, &listener);
    for (AudioUnitEventType t : {kAudioUnitEvent_ParameterValueChange, kAudioUnitEvent_BeginParameterChangeGesture,
                                 kAudioUnitEvent_EndParameterChangeGesture})
    {
      AudioUnitEvent e{};
      e.mEventType = t;
      e.mArgument.mParameter.mAudioUnit = unit;
      e.mArgument.mParameter.mParameterID = kAUParameterListener_AnyParameter;
      AUEventListenerAddEventType(listener, nullptr, &e);
    }
  }
  // The listener is disposed here, so the log must stay alive as long as the unit can still send
  // it events.
  ~EventLog() { AUListenerDispose(listener); }
  static void On(void* ref, void*, const AudioUnitEvent* e, UInt64, AudioUnitParameterValue v)
  {
    // Records type, parameter ID and value; the defaulted == on Ev lets whole sequences be
    // compared.
    static_cast<EventLog*>(ref)->events.push_back({e->mEventType, e->mArgument.mParameter.mParameterID, v});
  }
};

struct MidiLog
{
  std::vector<std::vector<Byte>> packets;
  std::vector<MIDITimeStamp> times;
  static OSStatus Out(void* ref, const AudioTimeStamp*, UInt32, const MIDIPacketList* list)
  {
    auto* self = static_cast<MidiLog*>(ref);
    const MIDIPacket* p = &list->packet[0];
    // MIDIPacketNext steps over each packet's variable-length data to the next packet.
    for (UInt32 i = 0; i < list->numPackets; ++i, p = MIDIPacketNext(p))
    {
      self->packets.emplace_back(p->data, p->data + p->length);
      const MIDITimeStamp t = p->timeStamp;  // packets are 4-byte aligned
      self->times.push_back(t);
    }
    return noErr;
  }
};

struct LatencyWatch
{
  int calls = 0;
  Float64 seen = -1;
  // Re-reads the latency inside the notification, so seen holds the value a listener sees at that
  // moment; -1 means it never ran.
  static void On(void* ref, AudioUnit u, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement)
  {
    auto* self = static_cast<LatencyWatch*>(ref);
    ++self->calls;
    UInt32 size = sizeof self->seen;
    AudioUnitGetProperty(u, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &self->seen, &size);
  }
};
}  // namespace

TEST(AUParams, HostWritesAreClampedValidatedAndFinite)
{
  Unit u;
  // Cases run in order on one unit, and after is what the parameter holds afterwards, so each case
  // past the below-minimum one expects the -40 it left.
  struct Case
  {
    const char* what;
    AudioUnitParameterID id;
    AudioUnitScope scope;
    float value;
    OSStatus result;
    float after;  // value of parameter `id` (or of Gain when id is out of range)
  } cases[] = {
      {"in range", kGain, kAudioUnitScope_Global, 12.5f, noErr, 12.5f},
      {"above the maximum", kGain, kAudioUnitScope_Global, 99.f, noErr, 40.f},
      {"below the minimum", kGain, kAudioUnitScope_Global, -99.f, noErr, -40.f},
      {"input scope", kGain, kAudioUnitScope_Input, 3.f, kAudioUnitErr_InvalidProperty, -40.f},
      {"NaN", kGain, kAudioUnitScope_Global, NAN, kAudioUnitErr_InvalidParameterValue, -40.f},
      {"infinity", kGain, kAudioUnitScope_Global, INFINITY, kAudioUnitErr_InvalidParameterValue, -40.f},
      {"unknown parameter", kNumParams, kAudioUnitScope_Global, 1.f, kAudioUnitErr_InvalidParameter, -40.f},
      {"huge parameter ID", 0xFFFFFFFFu, kAudioUnitScope_Global, 1.f, kAudioUnitErr_InvalidParameter, -40.f},
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(c.result, AudioUnitSetParameter(u, c.id, c.scope, 0, c.value, 0)) << c.what;
    // For IDs past the table Gain is read instead, which shows that the refused write changed
    // nothing.
    EXPECT_EQ(c.after, u.Param(c.id < kNumParams ? c.id : (AudioUnitParameterID)kGain)) << c.what;
  }
  float v = 7;
  EXPECT_EQ(kAudioUnitErr_InvalidParameter, AudioUnitGetParameter(u, kNumParams, kAudioUnitScope_Global, 0, &v));
  EXPECT_EQ(kAudioUnitErr_InvalidProperty, AudioUnitGetParameter(u, kGain, kAudioUnitScope_Output, 0, &v));
  // Both refused reads leave v at 7.
  EXPECT_EQ(7.f, v);

  // The fast-dispatch procedures behave the same.
  auto get = u.Proc<AudioUnitGetParameterProc>(kAudioUnitGetParameterSelect);
  auto set = u.Proc<AudioUnitSetParameterProc>(kAudioUnitSetParameterSelect);
  // The fast-dispatch procedures take the instance storage rather than the unit.
  ASSERT_EQ(noErr, set(u.Storage(), kFreq, kAudioUnitScope_Global, 0, 440.f, 0));
  ASSERT_EQ(noErr, get(u.Storage(), kFreq, kAudioUnitScope_Global, 0, &v));
  EXPECT_EQ(440.f, v);
  EXPECT_EQ(kAudioUnitErr_InvalidParameterValue, set(u.Storage(), kFreq, kAudioUnitScope_Global, 0, NAN, 0));
  EXPECT_EQ(kAudioUnitErr_InvalidParameter, get(u.Storage(), 1000, kAudioUnitScope_Global, 0, &v));
  // The refused NaN left Freq at 440.
  EXPECT_EQ(440.f, u.Param(kFreq));

  // Scheduled events: immediate ones apply in order, ramped ones are ignored,
  // the first failure ends the list.
  AudioUnitParameterEvent ev[4] = {};
  ev[0] = {kAudioUnitScope_Global, 0, kPower, kParameterEvent_Immediate, {}};
  ev[0].eventValues.immediate.value = 75.f;
  ev[1] = {kAudioUnitScope_Global, 0, kMid, kParameterEvent_Ramped, {}};
  ev[1].eventValues.ramp.endValue = 90.f;
  ev[2] = {kAudioUnitScope_Global, 0, 4711, kParameterEvent_Immediate, {}};
  ev[3] = {kAudioUnitScope_Global, 0, kTime, kParameterEvent_Immediate, {}};
  ev[3].eventValues.immediate.value = 500.f;
  // With two events, Power is set to 75 at once and the ramped Mid event is skipped.
  EXPECT_EQ(noErr, AudioUnitScheduleParameters(u, ev, 2));
  // With four events, the first two act as before, but 4711 is not a parameter, so the call stops
  // there and Time's 500 is never applied.
  EXPECT_EQ(kAudioUnitErr_InvalidParameter, AudioUnitScheduleParameters(u, ev, 4));
  EXPECT_EQ(75.f, u.Param(kPower));
  // Mid reads 25, its default in the info table below, and Time still reads 10.
  EXPECT_EQ(25.f, u.Param(kMid));
  EXPECT_EQ(10.f, u.Param(kTime));
  // A null list with a zero count is accepted.
  EXPECT_EQ(noErr, AudioUnitScheduleParameters(u, nullptr, 0));
}

TEST(AUParams, InfoAndValueTexts)
{
  Unit u;
  // Gain is set to 30 so the info below can show that it reports the default, 0, not the current
  // value.
  ASSERT_EQ(noErr, AudioUnitSetParameter(u, kGain, kAudioUnitScope_Global, 0, 30.f, 0));
  struct Case
  {
    AudioUnitParameterID id;
    const char* name;
    AudioUnitParameterUnit unit;
    const char* unitName;
    float min, max, def;
  } cases[] = {
      {kBool, "Bypass", kAudioUnitParameterUnit_Boolean, nullptr, 0, 1, 1},
      {kEnum, "Mode", kAudioUnitParameterUnit_Indexed, nullptr, 0, 3, 1},
      {kGain, "Gain", kAudioUnitParameterUnit_CustomUnit, "dB", -40, 40, 0},  // default, not the value
      {kMid, "Mid", kAudioUnitParameterUnit_Generic, nullptr, 0, 100, 25},
  };
  for (const Case& c : cases)
  {
    AudioUnitParameterInfo info{};
    ASSERT_EQ(noErr, u.Get(kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, c.id, &info));
    EXPECT_STREQ(c.name, info.name);
    EXPECT_EQ(c.name, Str(info.cfNameString));
    // Every listed parameter reports the same flags word.
    EXPECT_EQ(0xC8000010u, info.flags);
    EXPECT_EQ(c.unit, info.unit) << c.name;
    // A missing unit name compares as the empty string.
    EXPECT_EQ(c.unitName ? c.unitName : "", info.unitName ? Str(info.unitName) : "") << c.name;
    EXPECT_EQ(c.min, info.minValue);
    EXPECT_EQ(c.max, info.maxValue);
    EXPECT_EQ(c.def, info.defaultValue) << c.name;
    // The name and unit-name strings in the info belong to the caller.
    CFRelease(info.cfNameString);
    if (info.unitName) CFRelease(info.unitName);
  }

  CFArrayRef texts = nullptr;
  ASSERT_EQ(noErr, u.Get(kAudioUnitProperty_ParameterValueStrings, kAudioUnitScope_Global, kEnum, &texts));
  ASSERT_EQ(4, CFArrayGetCount(texts));
  // Index 3 of Mode's four texts is "Auto".
  EXPECT_EQ("Auto", Str((CFStringRef)CFArrayGetValueAtIndex(texts, 3)));
  CFRelease(texts);

  struct FromValue
  {
    AudioUnitParameterID id;
    bool useCurrent;
    float value;
    const char* text;
  } fromValue[] = {{kEnum, false, 3.9f, "Auto"}, {kEnum, true, 0, "RMS"}, {kEnum, false, 1e30f, ""},
                   {kGain, false, 1.f, ""}};
  // 3.9 gives the index-3 text "Auto"; the current Mode, still at its default 1, gives "RMS"; a
  // value far out of range and the non-indexed Gain both give empty text.
  for (const FromValue& f : fromValue)
  {
    // A null value pointer asks for the text of the current value.
    AudioUnitParameterStringFromValue q{f.id, f.useCurrent ? nullptr : &f.value, nullptr};
    ASSERT_EQ(noErr, u.Get(kAudioUnitProperty_ParameterStringFromValue, kAudioUnitScope_Global, 0, &q));
    EXPECT_EQ(f.text, Str(q.outString));
    CFRelease(q.outString);
  }

  struct Name
  {
    AudioUnitParameterID id;
    SInt32 length;
    OSStatus result;
    const char* name;
  } names[] = {{kFreq, 2, noErr, "Fr"}, {kFreq, -1, noErr, "Freq"}, {kFreq, -7, noErr, "Freq"},
               {kFreq, 0, noErr, ""},   {99, -1, kAudioUnitErr_InvalidParameter, nullptr}};
  for (const Name& n : names)
  {
    // length limits the name: 2 gives "Fr", -1 and -7 give the full name, 0 gives empty text; an
    // unknown ID fails and leaves outName null.
    AudioUnitParameterIDName q{n.id, n.length, nullptr};
    EXPECT_EQ(n.result, u.Get(kAudioUnitProperty_ParameterIDName, kAudioUnitScope_Global, 0, &q));
    if (n.name)
    {
      EXPECT_EQ(n.name, Str(q.outName)) << n.length;
      CFRelease(q.outName);
    }
    else
    {
      EXPECT_EQ(nullptr, q.outName);
    }
  }

  struct FromString
  {
    const char* text;
    float out;
  } fromString[] = {{"RMS", 1}, {"Auto", 3}, {"auto", -1}, {"", 2}};  // the empty text belongs to value 2
  for (const FromString& f : fromString)
  {
    CFStringRef s = CFStringCreateWithCString(nullptr, f.text, kCFStringEncodingUTF8);
    // outValue starts at -1, so a text that matches no entry returns noErr with -1 left in place,
    // as lower-case "auto" does.
    AudioUnitParameterValueFromString q{kEnum, s, -1};
    ASSERT_EQ(noErr, u.Get(kAudioUnitProperty_ParameterValueFromString, kAudioUnitScope_Global, 0, &q));
    EXPECT_EQ(f.out, q.outValue) << f.text;
    CFRelease(s);
  }
  // An unknown parameter ID is refused.
  AudioUnitParameterValueFromString q{kNumParams, CFSTR("RMS"), -1};
  EXPECT_EQ(kAudioUnitErr_InvalidParameter,
            u.Get(kAudioUnitProperty_ParameterValueFromString, kAudioUnitScope_Global, 0, &q));
}

TEST(AUParams, EditorGesturesReachListenersAndMidiReachesTheOutput)
{
  Unit u;
  Unit other;
  // One log per unit; the other unit's log must stay empty.
  EventLog log(u);
  EventLog otherLog(other);
  // A control change acts as an editor gesture on parameter `data 1`.
  ASSERT_EQ(noErr, MusicDeviceMIDIEvent(u, 0xB0, kPower, 127, 0));
  using Ev = EventLog::Ev;
  // Status 0xB0 with data 1 = kPower and data 2 = 127 produces begin, a value change to 100 and
  // end, and Power then reads 100.
  EXPECT_EQ((std::vector<Ev>{{kAudioUnitEvent_BeginParameterChangeGesture, kPower, 0},
                             {kAudioUnitEvent_ParameterValueChange, kPower, 100},
                             {kAudioUnitEvent_EndParameterChangeGesture, kPower, 0}}),
            log.events);
  EXPECT_TRUE(otherLog.events.empty());
  EXPECT_EQ(100.f, u.Param(kPower));

  // Other MIDI goes out through the host's MIDI output callback.
  MidiLog midi;
  Buffers out(2, 64);
  EXPECT_EQ(noErr, MusicDeviceMIDIEvent(u, 0x90, 60, 100, 5));  // no callback yet: dropped
  // The callback and its log are handed to the unit, so midi must outlive the unit's use of it.
  AUMIDIOutputCallbackStruct cb{&MidiLog::Out, &midi};
  ASSERT_EQ(noErr, AudioUnitSetProperty(u, kAudioUnitProperty_MIDIOutputCallback, kAudioUnitScope_Global, 0, &cb,
                                        sizeof cb));
  EXPECT_EQ(noErr, MusicDeviceMIDIEvent(u, 0x90, 60, 100, 5));
  NoteInstanceID note = 0;
  // Fractional pitch and velocity are cut to 64 and 90 in the note-on bytes, and the returned note
  // ID is the pitch, 64.
  MusicDeviceNoteParams np{2, 64.7f, 90.2f};
  EXPECT_EQ(noErr, MusicDeviceStartNote(u, 0, 0, &note, 7, &np));
  EXPECT_EQ(64u, note);
  EXPECT_EQ(noErr, MusicDeviceStopNote(u, 0, note, 9));
  // The note-on sent before the callback was set is absent, and stopping the note sends status
  // 0x80 with velocity 0.
  EXPECT_EQ((std::vector<std::vector<Byte>>{{0x90, 60, 100}, {0x90, 64, 90}, {0x80, 64, 0}}), midi.packets);
  // Each packet's time stamp is the offset frame passed to its call.
  EXPECT_EQ((std::vector<MIDITimeStamp>{5, 7, 9}), midi.times);
}

TEST(AUParams, LatencyFollowsTheSampleRateAndTellsItsListenersFirst)
{
  Unit u;
  Float64 latency = 0;
  ASSERT_EQ(noErr, u.Get(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &latency));
  // Latency is 32 samples at the default 44100 Hz.
  EXPECT_DOUBLE_EQ(32.0 / 44100.0, latency);
  LatencyWatch watch;
  ASSERT_EQ(noErr, AudioUnitAddPropertyListener(u, kAudioUnitProperty_Latency, &LatencyWatch::On, &watch));
  Float64 rate = 96000;
  ASSERT_EQ(noErr, AudioUnitSetProperty(u, kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 0, &rate, sizeof rate));
  // Changing the rate notifies the latency listener once.
  EXPECT_EQ(1, watch.calls);
  EXPECT_DOUBLE_EQ(32.0 / 96000.0, watch.seen);  // still the old sample count
  ASSERT_EQ(noErr, u.Get(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &latency));
  // After the notification the latency is 70 samples at 96000 Hz, and the tail time matches it.
  EXPECT_DOUBLE_EQ(70.0 / 96000.0, latency);
  ASSERT_EQ(noErr, u.Get(kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0, &latency));
  EXPECT_DOUBLE_EQ(70.0 / 96000.0, latency);
}

TEST(AUClassInfo, RoundTripIntoAFreshInstance)
{
  Unit u;
  // Non-default Gain and Mode values so the round trip can be checked.
  ASSERT_EQ(noErr, AudioUnitSetParameter(u, kGain, kAudioUnitScope_Global, 0, -12.5f, 0));
  ASSERT_EQ(noErr, AudioUnitSetParameter(u, kEnum, kAudioUnitScope_Global, 0, 3.f, 0));
  CFMutableDictionaryRef state = GetClassInfo(u);
  ASSERT_NE(nullptr, state);
  SInt32 n = 0;
  CFStringRef k = Key("version");
  CFNumberGetValue((CFNumberRef)CFDictionaryGetValue(state, k), kCFNumberSInt32Type, &n);
  CFRelease(k);
  // The version key holds the same value the entry tests expect from CallComponentVersion.
  EXPECT_EQ(0x10013, n);
  k = Key("subtype");
  CFNumberGetValue((CFNumberRef)CFDictionaryGetValue(state, k), kCFNumberSInt32Type, &n);
  CFRelease(k);
  EXPECT_EQ((SInt32)KZ_FOURCC('t', 'P', 'l', 'g'), n);
  k = Key("name");
  EXPECT_TRUE(CFEqual(CFSTR("-"), CFDictionaryGetValue(state, k)));
  CFRelease(k);

  Unit fresh;
  // A second instance takes the state and then reports the same parameters and the same data blob.
  ASSERT_EQ(noErr, SetClassInfo(fresh, state));
  EXPECT_EQ(-12.5f, fresh.Param(kGain));
  EXPECT_EQ(3.f, fresh.Param(kEnum));
  CFMutableDictionaryRef again = GetClassInfo(fresh);
  k = Key("data");
  EXPECT_TRUE(CFEqual(CFDictionaryGetValue(state, k), CFDictionaryGetValue(again, k)));
  CFRelease(k);
  CFRelease(again);
  CFRelease(state);
}

TEST(AUClassInfo, RefusedStates)
{
  Unit u;
  // Captured before Gain is set to 5, so good holds Gain at 0.
  CFMutableDictionaryRef good = GetClassInfo(u);
  ASSERT_EQ(noErr, AudioUnitSetParameter(u, kGain, kAudioUnitScope_Global, 0, 5.f, 0));

  enum Edit
  {
    kRemove,
    kSetNumber,
    kSetString,
    kSetData,
  };
  struct Case
  {
    const char* what;
    const char* key;
    Edit edit;
    SInt32 number;
    int dataBytes;
    float gainAfter;  // a refused state leaves the parameters alone, its named preset included
  } cases[] = {
      {"no version", "version", kRemove, 0, 0, 5.f},
      {"no type", "type", kRemove, 0, 0, 5.f},
      {"no name", "name", kRemove, 0, 0, 5.f},
      {"other subtype", "subtype", kSetNumber, (SInt32)KZ_FOURCC('x', 'x', 'x', 'x'), 0, 5.f},
      {"other manufacturer", "manufacturer", kSetNumber, 1, 0, 5.f},
      {"type as a string", "type", kSetString, 0, 0, 5.f},
      {"no data", "data", kRemove, 0, 0, 5.f},
      {"empty data", "data", kSetData, 0, 0, 5.f},
      {"truncated data", "data", kSetData, 0, 20, 5.f},
  };
  for (const Case& c : cases)
  {
    // Each case starts from a fresh mutable copy of good and changes a single key.
    CFMutableDictionaryRef d =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // These arrays have room for eight entries, so the state must have no more than eight keys.
    const void* keys[8];
    const void* values[8];
    CFDictionaryGetKeysAndValues(good, keys, values);
    for (CFIndex i = 0; i < CFDictionaryGetCount(good); ++i) CFDictionarySetValue(d, keys[i], values[i]);
    CFStringRef key = Key(c.key);
    switch (c.edit)
    {
      case kRemove:
        CFDictionaryRemoveValue(d, key);
        break;
      case kSetNumber:
      {
        CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt32Type, &c.number);
        CFDictionarySetValue(d, key, n);
        CFRelease(n);
        break;
      }
      case kSetString:
        // A string where a number is expected.
        CFDictionarySetValue(d, key, CFSTR("aufx"));
        break;
      case kSetData:
      {
        // Stores dataBytes zero bytes: 0 for the empty case, 20 for the truncated one.
        std::vector<UInt8> bytes((size_t)c.dataBytes, 0);
        CFDataRef data = CFDataCreate(nullptr, bytes.data(), (CFIndex)bytes.size());
        CFDictionarySetValue(d, key, data);
        CFRelease(data);
        break;
      }
    }
    CFRelease(key);
    EXPECT_EQ(kAudioUnitErr_InvalidPropertyValue, SetClassInfo(u, d)) << c.what;
    EXPECT_EQ(c.gainAfter, u.Param(kGain)) << c.what;
    CFRelease(d);
    // Gain is put back to 5 so each case starts alike.
    AudioUnitSetParameter(u, kGain, kAudioUnitScope_Global, 0, 5.f, 0);
  }
  // A null reference and a string cast to a dictionary are refused as well.
  EXPECT_EQ(kAudioUnitErr_InvalidPropertyValue, SetClassInfo(u, nullptr));
  CFDictionaryRef notADict = (CFDictionaryRef)CFSTR("state");
  EXPECT_EQ(kAudioUnitErr_InvalidPropertyValue, SetClassInfo(u, notADict));
  // The unchanged capture is accepted and brings Gain back to 0.
  EXPECT_EQ(noErr, SetClassInfo(u, good));
  EXPECT_EQ(0.f, u.Param(kGain));
  CFRelease(good);
}
