// Opening bundles, the selector table, buses and stream formats, the
// property table, and two bundles side by side.
#include <dlfcn.h>

#include "AUHarness.h"

using namespace auh;

namespace {

// Registers the bundle, finds it by an identifier made of a fixed prefix and the bundle name, and
// looks up symbol in it; returns null when either is not found. The two strings created here are
// released before returning.
ComponentRoutine EntryOf(const char* bundle, const char* symbol)
{
  LoadBundle(bundle);
  std::string id = std::string("com.veltrano.kz.tests.") + bundle;
  CFStringRef cfId = CFStringCreateWithCString(nullptr, id.c_str(), kCFStringEncodingUTF8);
  CFStringRef cfSym = CFStringCreateWithCString(nullptr, symbol, kCFStringEncodingUTF8);
  CFBundleRef b = CFBundleGetBundleWithIdentifier(cfId);
  void* p = b ? CFBundleGetFunctionPointerForName(b, cfSym) : nullptr;
  CFRelease(cfId);
  CFRelease(cfSym);
  return reinterpret_cast<ComponentRoutine>(p);
}

int gListenerCalls = 0;
// Counts every notification across the test binary; tests reset it before they count.
void CountingListener(void*, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) { ++gListenerCalls; }

}  // namespace

TEST(AUEntry, BundleExportsOnlyItsEntriesAndOpensRepeatedly)
{
  Component c = LoadBundle("TestPlug");
  ASSERT_NE(nullptr, c);
  Component again = nullptr;
  // Registering the same bundle again hands back the same component, not a second one.
  EXPECT_EQ(noErr, KZRegisterComponentBundle(BundlePath("TestPlug").c_str(), &again, nullptr));
  EXPECT_EQ(c, again);
  ComponentDescription d{};
  ASSERT_EQ(noErr, GetComponentInfo(c, &d, nullptr, nullptr, nullptr));
  EXPECT_EQ(kAudioUnitType_Effect, d.componentType);
  EXPECT_EQ(KZ_FOURCC('t', 'P', 'l', 'g'), d.componentSubType);

  // RTLD_NOLOAD returns a handle only for a library already in the process, so success also shows
  // that registration loaded it; dlclose then drops just this extra reference.
  void* lib = dlopen((BundlePath("TestPlug") + "/Contents/MacOS/TestPlug.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(nullptr, lib);
  EXPECT_NE(nullptr, dlsym(lib, "TestPlug_Entry"));
  EXPECT_NE(nullptr, dlsym(lib, "TestPlug_ViewEntry"));
  // The mangled name of a factory function; finding it would mean the bundle exports more than its
  // two entries.
  EXPECT_EQ(nullptr, dlsym(lib, "_Z8MakePlugv"));  // the factory stays private
  dlclose(lib);

  // Twenty open and close cycles on one component, each one with its own storage.
  for (int i = 0; i < 20; ++i)
  {
    AudioUnit au = nullptr;
    ASSERT_EQ(noErr, OpenAComponent(c, &au));
    ASSERT_NE(nullptr, GetComponentInstanceStorage(au));
    EXPECT_EQ(noErr, CloseComponent(au));
  }
}

TEST(AUEntry, SelectorTable)
{
  Unit u;
  struct
  {
    SInt16 selector;
    ComponentResult canDo;
  } canDo[] = {{1, 1}, {2, 1}, {7, 1}, {8, 0}, {9, 1}, {11, 1}, {12, 0}, {13, 0}, {14, 1},
               {17, 1}, {18, 0}, {257, 0}, {262, 0}, {-1, 0}, {-4, 0}};
  for (auto& c : canDo) EXPECT_EQ(c.canDo, CallComponentCanDo(u, c.selector)) << c.selector;
  EXPECT_EQ(0x10013, CallComponentVersion(u));
  // With a live instance, a selector outside the table is refused through the dispatcher.
  EXPECT_EQ(badComponentSelector, CallComponentDispatch(u, 99, nullptr, 0));

  // Without an object every selector but open answers noErr and does nothing.
  ComponentRoutine entry = EntryOf("TestPlug", "TestPlug_Entry");
  ASSERT_NE(nullptr, entry);
  ComponentParameters p{};
  p.what = kAudioUnitResetSelect;
  // The entry is called directly with null storage; reset and the unknown selector 99 both answer
  // noErr here, unlike the badComponentSelector that selector 99 got through a live instance.
  EXPECT_EQ(noErr, entry(&p, nullptr));
  p.what = 99;
  EXPECT_EQ(noErr, entry(&p, nullptr));

  // Listeners: one entry per (ID, procedure); removing twice is no error.
  EXPECT_EQ(noErr, AudioUnitAddPropertyListener(u, kAudioUnitProperty_BypassEffect, CountingListener, nullptr));
  // The second add of the same ID and procedure leaves a single registration, so the set below
  // notifies once.
  EXPECT_EQ(noErr, AudioUnitAddPropertyListener(u, kAudioUnitProperty_BypassEffect, CountingListener, nullptr));
  gListenerCalls = 0;
  UInt32 on = 0;
  // The result is not checked; only the notification count matters here.
  AudioUnitSetProperty(u, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &on, sizeof on);
  EXPECT_EQ(1, gListenerCalls);
  EXPECT_EQ(noErr, AudioUnitRemovePropertyListener(u, kAudioUnitProperty_BypassEffect, CountingListener));
  // Removing a listener that is no longer registered also returns noErr.
  EXPECT_EQ(noErr, AudioUnitRemovePropertyListener(u, kAudioUnitProperty_BypassEffect, CountingListener));
  AudioUnitSetProperty(u, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &on, sizeof on);
  // Still one: after removal the set reaches no listener.
  EXPECT_EQ(1, gListenerCalls);
  // An unknown property still tells its listeners before it is refused.
  AudioUnitAddPropertyListener(u, 777, CountingListener, nullptr);
  EXPECT_EQ(kAudioUnitErr_InvalidProperty, AudioUnitSetProperty(u, 777, kAudioUnitScope_Global, 0, &on, sizeof on));
  // The count goes from 1 to 2, so the listener ran although the set returned an error.
  EXPECT_EQ(2, gListenerCalls);

  // Null size and writable pointers are accepted; the call then only reports whether the property
  // exists.
  EXPECT_EQ(noErr, AudioUnitGetPropertyInfo(u, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0,
                                            nullptr, nullptr));
  EXPECT_EQ(noErr, AudioUnitInitialize(u));
  // A second Initialize on an initialized unit also succeeds, and one Uninitialize follows.
  EXPECT_EQ(noErr, AudioUnitInitialize(u));
  EXPECT_EQ(noErr, AudioUnitUninitialize(u));
}

TEST(AUEntry, StreamFormatsAreFloatNonInterleavedAndStayInsideTheChannels)
{
  Unit u;
  UInt32 count = 0;
  // TestPlug has two input buses, main and side-chain, and one output bus.
  ASSERT_EQ(noErr, u.Get(kAudioUnitProperty_ElementCount, kAudioUnitScope_Input, 0, &count));
  EXPECT_EQ(2u, count);
  ASSERT_EQ(noErr, u.Get(kAudioUnitProperty_ElementCount, kAudioUnitScope_Output, 0, &count));
  EXPECT_EQ(1u, count);
  AudioStreamBasicDescription f{};
  ASSERT_EQ(noErr, u.Get(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 1, &f));
  EXPECT_EQ(2u, f.mChannelsPerFrame);
  EXPECT_EQ(41u, f.mFormatFlags);
  // Bus 2 does not exist on the input scope.
  EXPECT_EQ(kAudioUnitErr_InvalidProperty, u.Get(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 2, &f));

  // Each mutation changes one aspect of the valid float format built by Format.
  enum Mutation
  {
    kAsIs,
    kInteger,
    kPackedOnly,
    kDouble,
    kInterleaved,
    kBigEndian,
  };
  struct Case
  {
    const char* what;
    AudioUnitScope scope;
    AudioUnitElement bus;
    UInt32 channels;
    Mutation m;
    OSStatus result;
  } cases[] = {
      {"stereo main", kAudioUnitScope_Input, 0, 2, kAsIs, noErr},
      {"stereo side-chain", kAudioUnitScope_Input, 1, 2, kAsIs, noErr},
      {"side-chain past the channels", kAudioUnitScope_Input, 1, 4, kAsIs, kAudioUnitErr_InvalidProperty},
      {"three on the main bus", kAudioUnitScope_Input, 0, 3, kAsIs, kAudioUnitErr_InvalidProperty},
      {"no channels", kAudioUnitScope_Input, 0, 0, kAsIs, kAudioUnitErr_InvalidProperty},
      {"16-bit integer", kAudioUnitScope_Input, 0, 2, kInteger, kAudioUnitErr_InvalidProperty},
      {"packed integer", kAudioUnitScope_Input, 0, 2, kPackedOnly, kAudioUnitErr_InvalidProperty},
      {"64-bit float", kAudioUnitScope_Input, 0, 2, kDouble, kAudioUnitErr_InvalidProperty},
      {"interleaved stereo", kAudioUnitScope_Input, 0, 2, kInterleaved, kAudioUnitErr_InvalidProperty},
      {"big-endian float", kAudioUnitScope_Input, 0, 2, kBigEndian, kAudioUnitErr_InvalidProperty},
      {"mono output", kAudioUnitScope_Output, 0, 1, kAsIs, kAudioUnitErr_InvalidProperty},
      {"stereo output", kAudioUnitScope_Output, 0, 2, kAsIs, noErr},
      {"output bus 1", kAudioUnitScope_Output, 1, 2, kAsIs, kAudioUnitErr_InvalidProperty},
  };
  for (const Case& c : cases)
  {
    AudioStreamBasicDescription fmt = Format(c.channels, 48000.0);
    switch (c.m)
    {
      case kInteger:
        fmt.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsNonInterleaved;
        fmt.mBitsPerChannel = 16;
        fmt.mBytesPerFrame = fmt.mBytesPerPacket = 2;
        break;
      case kPackedOnly:
        fmt.mFormatFlags = kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
        break;
      case kDouble:
        fmt.mBitsPerChannel = 64;
        fmt.mBytesPerFrame = fmt.mBytesPerPacket = 8;
        break;
      case kInterleaved:
        fmt.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
        fmt.mBytesPerFrame = fmt.mBytesPerPacket = 8;
        break;
      case kBigEndian:
        fmt.mFormatFlags |= kAudioFormatFlagIsBigEndian;
        break;
      case kAsIs:
        break;
    }
    // Mirrors the element counts read above, input buses 0 and 1 and output bus 0; only these
    // buses are read before and after the set.
    const bool busExists = c.bus < 2 && !(c.scope == kAudioUnitScope_Output && c.bus > 0);
    AudioStreamBasicDescription before{};
    if (busExists) {
      ASSERT_EQ(noErr, u.Get(kAudioUnitProperty_StreamFormat, c.scope, c.bus, &before));
    }
    EXPECT_EQ(c.result, AudioUnitSetProperty(u, kAudioUnitProperty_StreamFormat, c.scope, c.bus, &fmt, sizeof fmt))
        << c.what;
    // For a refused format on an existing bus, the channel count must still be the one read before
    // the set.
    if (c.result != noErr && busExists)
    {
      AudioStreamBasicDescription now{};
      ASSERT_EQ(noErr, u.Get(kAudioUnitProperty_StreamFormat, c.scope, c.bus, &now));
      EXPECT_EQ(before.mChannelsPerFrame, now.mChannelsPerFrame) << c.what << ": a refused format leaves the bus as it was";
    }
    // Restore a legal state for the next case.
    u.SetFormat(c.scope == kAudioUnitScope_Output ? kAudioUnitScope_Output : kAudioUnitScope_Input, c.bus < 2 ? c.bus : 0, 2,
                48000.0);
  }
  Float64 rate = 0;
  ASSERT_EQ(noErr, u.Get(kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 0, &rate));
  // The global rate reads 48000 because every reset above set a 48000 Hz format.
  EXPECT_EQ(48000.0, rate);
  // Mono interleaved is the same layout as non-interleaved mono.
  Unit mono("TestPlugMono");
  AudioStreamBasicDescription m = Format(1);
  // Float and packed without the non-interleaved flag.
  m.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
  EXPECT_EQ(noErr, AudioUnitSetProperty(mono, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &m, sizeof m));
}

TEST(AUEntry, InitializeRefusesAChannelLayoutNoConfigurationAllows)
{
  Unit mono("TestPlugMono");  // 1-1 1-2 2-1 3-1 2-2 4-2
  // Each bus alone is accepted before Initialize; only Initialize checks the total layout, with
  // main and side-chain inputs counted together.
  ASSERT_EQ(noErr, mono.SetFormat(kAudioUnitScope_Input, 0, 2));
  ASSERT_EQ(noErr, mono.SetFormat(kAudioUnitScope_Output, 0, 1));
  ASSERT_EQ(noErr, mono.SetFormat(kAudioUnitScope_Input, 1, 2));  // 4-1 as a whole
  // Two main plus two side-chain inputs into one output makes 4-1, which no configuration lists,
  // and the refusal comes back as badComponentSelector.
  EXPECT_EQ(badComponentSelector, AudioUnitInitialize(mono));
  ASSERT_EQ(noErr, mono.SetFormat(kAudioUnitScope_Input, 1, 1));  // 3-1
  EXPECT_EQ(noErr, AudioUnitInitialize(mono));
  // Once initialised, a change must fit the other side too.
  EXPECT_EQ(kAudioUnitErr_InvalidProperty, mono.SetFormat(kAudioUnitScope_Input, 1, 2));
}

TEST(AUEntry, PropertyTable)
{
  Unit u;
  // For each property, scope and element this gives the expected GetPropertyInfo result, and,
  // checked only when that result is noErr, the expected size in bytes and writability.
  struct Case
  {
    AudioUnitPropertyID id;
    AudioUnitScope scope;
    AudioUnitElement el;
    OSStatus result;
    UInt32 size;
    bool writable;
  } cases[] = {
      {kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, noErr, 8, true},
      {kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, noErr, 16, true},
      {kAudioUnitProperty_MakeConnection, kAudioUnitScope_Output, 0, kAudioUnitErr_InvalidProperty, 0, false},
      {kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, noErr, 8, true},
      {kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, noErr, 32, false},
      {kAudioUnitProperty_ParameterList, kAudioUnitScope_Input, 0, noErr, 0, false},
      {kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 7, noErr, 104, false},
      {kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 8, kAudioUnitErr_InvalidParameter, 0, false},
      {kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Input, 0, kAudioUnitErr_InvalidProperty, 0, false},
      {kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global, 14, noErr, 8, false},
      {kAudioUnitProperty_StreamFormat, kAudioUnitScope_Global, 0, noErr, 40, true},
      {kAudioUnitProperty_ElementCount, kAudioUnitScope_Input, 0, noErr, 4, false},
      {kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, noErr, 8, false},
      {kAudioUnitProperty_Latency, kAudioUnitScope_Input, 0, kAudioUnitErr_InvalidProperty, 0, false},
      {kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0, noErr, 8, false},
      {kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, noErr, 4, true},
      {kAudioUnitProperty_ParameterValueStrings, kAudioUnitScope_Global, 2, noErr, 8, false},
      {kAudioUnitProperty_ParameterValueStrings, kAudioUnitScope_Global, 3, kAudioUnitErr_InvalidProperty, 0, false},
      {kAudioUnitProperty_ParameterValueStrings, kAudioUnitScope_Global, 99, kAudioUnitErr_InvalidParameter, 0, false},
      {kAudioUnitProperty_GetUIComponentList, kAudioUnitScope_Global, 0, kAudioUnitErr_InvalidProperty, 0, false},
      {kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0, noErr, 8, false},
      {kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, noErr, 4, true},
      {kAudioUnitProperty_LastRenderError, kAudioUnitScope_Global, 0, noErr, 4, false},
      {kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 1, noErr, 16, true},
      {kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 2, kAudioUnitErr_InvalidProperty, 0, false},
      {kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0, noErr, 8, false},
      {kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, noErr, 32, true},
      {kAudioUnitProperty_CurrentPreset, kAudioUnitScope_Global, 0, noErr, 16, true},
      {kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, noErr, 16, true},
      {kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, kAudioUnitErr_InvalidProperty, 0, false},
      {kAudioUnitProperty_ParameterStringFromValue, kAudioUnitScope_Global, 0, noErr, 24, false},
      {kAudioUnitProperty_ParameterIDName, kAudioUnitScope_Global, 0, noErr, 16, false},
      {kAudioUnitProperty_ParameterValueFromString, kAudioUnitScope_Global, 0, noErr, 24, false},
      {kAudioUnitProperty_MIDIOutputCallbackInfo, kAudioUnitScope_Global, 0, noErr, 8, false},
      {kAudioUnitProperty_MIDIOutputCallback, kAudioUnitScope_Global, 0, noErr, 16, true},
      {kMusicDeviceProperty_InstrumentCount, kAudioUnitScope_Global, 0, kAudioUnitErr_InvalidProperty, 0, false},
      {kAudioUnitProperty_AUHostIdentifier, kAudioUnitScope_Global, 0, kAudioUnitErr_InvalidProperty, 0, false},
  };
  for (const Case& c : cases)
  {
    UInt32 size = 0;
    Boolean writable = false;
    // Each failure message names the property ID.
    EXPECT_EQ(c.result, AudioUnitGetPropertyInfo(u, c.id, c.scope, c.el, &size, &writable)) << "property " << c.id;
    if (c.result == noErr)
    {
      EXPECT_EQ(c.size, size) << "property " << c.id;
      EXPECT_EQ(c.writable, (bool)writable) << "property " << c.id;
    }
  }

  SInt16 io[4] = {};
  // Four SInt16 values form two in/out pairs, 2-2 and 4-2.
  ASSERT_EQ(noErr, u.Get(kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0, &io));
  EXPECT_EQ((std::vector<SInt16>{2, 2, 4, 2}), std::vector<SInt16>(io, io + 4));

  // A buffer smaller than the answer is refused before anything is written.
  UInt32 small[2] = {0xAAAA, 0xAAAA};
  // Eight bytes for a list that the table above reports as 32 bytes.
  UInt32 size = sizeof small;
  EXPECT_EQ(kAudioUnitErr_InvalidPropertyValue,
            AudioUnitGetProperty(u, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, small, &size));
  // The first word still holds its fill, so nothing was copied.
  EXPECT_EQ(0xAAAAu, small[0]);
  Float64 rate = 0;
  // Four bytes for a Float64 are refused, and the rate stays zero.
  size = 4;
  EXPECT_EQ(kAudioUnitErr_InvalidPropertyValue,
            AudioUnitGetProperty(u, kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 0, &rate, &size));
  EXPECT_EQ(0.0, rate);
  // Fast dispatch offers exactly GetParameter, SetParameter and Render.
  void* proc = nullptr;
  size = sizeof proc;
  // Element 4 selects no procedure, while the table above showed element 14 answering noErr.
  EXPECT_EQ(kAudioUnitErr_InvalidElement,
            AudioUnitGetProperty(u, kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global, 4, &proc, &size));
  EXPECT_EQ(nullptr, proc);

  CFArrayRef presets = nullptr;
  // The array belongs to the caller and is released below.
  ASSERT_EQ(noErr, u.Get(kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0, &presets));
  ASSERT_EQ(1, CFArrayGetCount(presets));
  auto* first = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(presets, 0));
  EXPECT_EQ(0, first->presetNumber);
  // Preset 0 is the only factory preset and is named "-".
  EXPECT_TRUE(CFEqual(CFSTR("-"), first->presetName));
  CFRelease(presets);

  AUPreset current{};
  // The present preset carries a name string that the caller must release.
  ASSERT_EQ(noErr, u.Get(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &current));
  EXPECT_TRUE(CFEqual(CFSTR("-"), current.presetName));
  CFRelease(current.presetName);

  CFArrayRef midi = nullptr;
  ASSERT_EQ(noErr, u.Get(kAudioUnitProperty_MIDIOutputCallbackInfo, kAudioUnitScope_Global, 0, &midi));
  // The first MIDI output name is "Default Stream".
  EXPECT_TRUE(CFEqual(CFSTR("Default Stream"), CFArrayGetValueAtIndex(midi, 0)));
  CFRelease(midi);

  // Setting a property reads no more than the caller handed over.
  Float64 newRate = 96000.0;
  // Four bytes offered for an eight-byte rate are refused.
  EXPECT_EQ(kAudioUnitErr_InvalidPropertyValue,
            AudioUnitSetProperty(u, kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 0, &newRate, 4));
  EXPECT_EQ(kAudioUnitErr_InvalidPropertyValue,
            AudioUnitSetProperty(u, kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 0, nullptr, 8));
  Float64 bad = NAN;
  // A NaN rate of the correct size is refused as a value.
  EXPECT_EQ(kAudioUnitErr_InvalidPropertyValue,
            AudioUnitSetProperty(u, kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 0, &bad, 8));
}

TEST(AUEntry, CarbonViewWithoutEditorIsRefused)
{
  Component unit = nullptr, view = nullptr;
  // Passing a view pointer also returns the bundle's Carbon view component.
  ASSERT_EQ(noErr, KZRegisterComponentBundle(BundlePath("TestPlug").c_str(), &unit, &view));
  ASSERT_NE(nullptr, view);
  ComponentDescription d{};
  GetComponentInfo(view, &d, nullptr, nullptr, nullptr);
  EXPECT_EQ(kAudioUnitCarbonViewComponentType, d.componentType);
  // A unit instance to hand to the view; the view is closed first, while the unit is still open.
  Unit u;
  ComponentInstance v = nullptr;
  ASSERT_EQ(noErr, OpenAComponent(view, &v));
  void* control = nullptr;
  // Creating a view is refused with badComponentSelector, and so is the unknown selector 42 below.
  EXPECT_EQ(badComponentSelector, AudioUnitCarbonViewCreate(v, u, nullptr, nullptr, nullptr, nullptr, &control));
  EXPECT_EQ(badComponentSelector, CallComponentDispatch(v, 42, nullptr, 0));
  EXPECT_EQ(noErr, CloseComponent(v));
}

TEST(AUBundles, TwoBundlesInOneProcessKeepTheirOwnState)
{
  // "Count" starts at the number of instances its own bundle has built.
  auto count = [](Unit& u) { return (int)u.Param(1); };
  // The two bundles' instances are opened interleaved, so each bundle's count must still step by
  // one between its own two instances.
  Unit a1("TestPlug");
  Unit m1("TestPlugMono");
  Unit a2("TestPlug");
  Unit m2("TestPlugMono");
  // The +10 and %10 keep a step from 9 to 0 counting as 1, e.g. (0 - 9 + 10) % 10 = 1.
  EXPECT_EQ(1, (count(a2) - count(a1) + 10) % 10);
  EXPECT_EQ(1, (count(m2) - count(m1) + 10) % 10);

  SInt16 io[12] = {};
  UInt32 size = sizeof io;
  ASSERT_EQ(noErr, AudioUnitGetProperty(m1, kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0, io, &size));
  // 24 bytes are six in/out pairs, matching the six layouts listed for TestPlugMono; TestPlug
  // answers 8 bytes, two pairs.
  EXPECT_EQ(24u, size);
  size = sizeof io;
  ASSERT_EQ(noErr, AudioUnitGetProperty(a1, kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0, io, &size));
  EXPECT_EQ(8u, size);

  // One bundle's state is refused by the other.
  CFPropertyListRef state = nullptr;
  // state belongs to the test and is released after both sets.
  ASSERT_EQ(noErr, a1.Get(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state));
  // The mono bundle refuses TestPlug's state, while a second TestPlug instance accepts it.
  EXPECT_EQ(kAudioUnitErr_InvalidPropertyValue,
            AudioUnitSetProperty(m1, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, sizeof state));
  EXPECT_EQ(noErr, AudioUnitSetProperty(a2, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, sizeof state));
  CFRelease(state);
}
