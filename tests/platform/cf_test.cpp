// Core Foundation subset, MIDI packet lists, Gestalt and the event-listener registry.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "audiounit/AudioUnit.h"
#include "audiounit/Gestalt.h"
#include "corefoundation/CoreFoundation.h"
#include "coremidi/CoreMIDI.h"

// The dictionary keeps its own reference to the value and the key. That is why the retain count
// reads 2 and the releases that follow leave both alive inside the dictionary.
TEST(CoreFoundation, DictionaryRetainsAndFindsKeysByValue) {
  CFMutableDictionaryRef d =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  SInt32 v = -7;
  CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt32Type, &v);
  CFStringRef key = CFStringCreateWithCString(nullptr, "version", kCFStringEncodingUTF8);
  CFDictionarySetValue(d, key, n);
  EXPECT_EQ(2, CFGetRetainCount(n));
  CFRelease(n);
  CFRelease(key);
  // A different string object with the same text finds the value.
  auto* got = (CFNumberRef)CFDictionaryGetValue(d, CFSTR("version"));
  ASSERT_NE(nullptr, got);
  double asDouble = 0;
  // -7 fits both a double and an SInt8 exactly, so both reads succeed. The next test shows that
  // reads report false when the conversion loses something.
  EXPECT_TRUE(CFNumberGetValue(got, kCFNumberFloat64Type, &asDouble));
  EXPECT_EQ(-7.0, asDouble);
  SInt8 small = 0;
  EXPECT_TRUE(CFNumberGetValue(got, kCFNumberSInt8Type, &small));
  EXPECT_EQ(-7, small);
  // Replacing releases the old value.
  CFDataRef data = CFDataCreate(nullptr, (const UInt8*)"abc", 3);
  CFDictionarySetValue(d, CFSTR("version"), data);
  // Setting a key that is already there replaces its value, so the count stays at one.
  EXPECT_EQ(1, CFDictionaryGetCount(d));
  CFRelease(data);
  // The 3-byte data is still readable after its creator's release because the dictionary holds it.
  EXPECT_EQ(3, CFDataGetLength((CFDataRef)CFDictionaryGetValue(d, CFSTR("version"))));
  EXPECT_EQ(nullptr, CFDictionaryGetValue(d, CFSTR("missing")));
  CFRelease(d);
}

TEST(CoreFoundation, NumberConversionsReportLoss) {
  struct Case {
    double in;
    CFNumberType to;
    bool exact;
  } cases[] = {
      {3.0, kCFNumberSInt32Type, true},
      {3.5, kCFNumberSInt32Type, false},
      {1e12, kCFNumberSInt32Type, false},
      {0.1, kCFNumberFloat32Type, false},
      {0.5, kCFNumberFloat32Type, true},
  };
  // Each case stores a double and reads it back as another type. 3.5 loses its fraction, 1e12
  // exceeds SInt32's range, and 0.1 has no exact float, so those three report false. 3.0 and 0.5
  // convert exactly.
  for (const Case& c : cases) {
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberFloat64Type, &c.in);
    // An SInt64 buffer is wide enough for every target type in the cases.
    SInt64 buf = 0;
    EXPECT_EQ(c.exact, (bool)CFNumberGetValue(n, c.to, &buf)) << c.in;
    CFRelease(n);
  }
}

TEST(CoreFoundation, StringsAreCheckedAndCopiedWithBounds) {
  // Bytes that are not valid UTF-8, and non-ASCII text requested as ASCII, both give null instead
  // of a string.
  EXPECT_EQ(nullptr, CFStringCreateWithCString(nullptr, "\xff\xfe", kCFStringEncodingUTF8));
  EXPECT_EQ(nullptr, CFStringCreateWithCString(nullptr, "caf\xc3\xa9", kCFStringEncodingASCII));
  CFStringRef s = CFStringCreateWithCString(nullptr, "caf\xc3\xa9 \xf0\x9f\x8e\xb5", kCFStringEncodingUTF8);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(7, CFStringGetLength(s));  // UTF-16 units: the note is a surrogate pair
  char small[6] = "xxxxx";
  // The text takes 10 UTF-8 bytes (3 + 2 for é + 1 space + 4 for the note) plus a terminator. The
  // 6-byte buffer cannot hold that, so the copy fails and leaves an empty string rather than a
  // truncated one.
  EXPECT_FALSE(CFStringGetCString(s, small, sizeof small, kCFStringEncodingUTF8));
  EXPECT_EQ(0, small[0]);
  // The encoding's maximum size plus one byte for the terminator is enough for the copy to
  // succeed.
  std::vector<char> big(CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1);
  EXPECT_TRUE(CFStringGetCString(s, big.data(), (CFIndex)big.size(), kCFStringEncodingUTF8));
  EXPECT_STREQ("caf\xc3\xa9 \xf0\x9f\x8e\xb5", big.data());
  CFRelease(s);
  // Two CFSTR constants with the same text are the same object, so their pointers compare equal.
  EXPECT_EQ(CFSTR("same"), CFSTR("same"));
}

TEST(CoreFoundation, BundleRegistersByIdentifierAndStaysInside) {
  namespace fs = std::filesystem;
  // The bundle lives in a per-process temporary folder. Its Info.txt mixes a comment line, spaced
  // pairs and an unspaced pair; the unspaced Other=1 is still read, as the value check below
  // shows.
  fs::path dir = fs::temp_directory_path() / ("kzcf_" + std::to_string(::getpid())) / "Thing.component";
  fs::create_directories(dir / "Contents");
  std::ofstream(dir / "Contents" / "Info.txt") << "# test\nCFBundleIdentifier = com.example.thing\n"
                                                  "CFBundleExecutable = ../../evil.so\nOther=1\n";
  std::string p = dir.string();
  CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, (const UInt8*)p.c_str(), (CFIndex)p.size(), true);
  CFBundleRef b = CFBundleCreate(nullptr, url);
  CFRelease(url);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(b, CFBundleGetBundleWithIdentifier(CFSTR("com.example.thing")));
  EXPECT_TRUE(CFEqual(CFSTR("1"), CFBundleGetValueForInfoDictionaryKey(b, CFSTR("Other"))));
  // An executable name with a folder in it is never loaded.
  EXPECT_EQ(nullptr, CFBundleCopyExecutableURL(b));
  EXPECT_FALSE(CFBundleLoadExecutable(b));
  Component unit = nullptr;
  // Registration refuses the bundle whose executable name leaves its folder (paramErr) and a path
  // that does not exist (fnfErr).
  EXPECT_EQ(paramErr, KZRegisterComponentBundle(p.c_str(), &unit, nullptr));
  EXPECT_EQ(fnfErr, KZRegisterComponentBundle((p + "-missing").c_str(), &unit, nullptr));
  // Removes the whole per-process folder, not only the bundle.
  fs::remove_all(dir.parent_path());
}

TEST(CoreMIDI, PacketListFillsUntilFull) {
  alignas(8) Byte storage[64];
  auto* list = reinterpret_cast<MIDIPacketList*>(storage);
  MIDIPacket* p = MIDIPacketListInit(list);
  const Byte msg[3] = {0x90, 60, 100};
  int added = 0;
  while ((p = MIDIPacketListAdd(list, sizeof storage, p, 10 + added, 3, msg))) ++added;
  EXPECT_EQ((UInt32)added, list->numPackets);
  EXPECT_EQ(3, added);  // 4 + 3 * (8 + 2 + 3, rounded to 16) fits 64 bytes
  const MIDIPacket* q = &list->packet[0];
  for (int i = 0; i < added; ++i, q = MIDIPacketNext(q)) {
    const MIDITimeStamp t = q->timeStamp;  // packets are 4-byte aligned
    EXPECT_EQ((MIDITimeStamp)(10 + i), t);
    EXPECT_EQ(0, std::memcmp(q->data, msg, 3));
  }
}

TEST(Gestalt, ReportsTheSettableSystemVersion) {
  SInt32 v = 0;
  // The system version is process-wide, so the test sets it to 0x1068 at the end; later tests then
  // do not see 0x1049.
  KZSetSystemVersion(0x1049);
  EXPECT_EQ(noErr, Gestalt(gestaltSystemVersion, &v));
  EXPECT_EQ(0x1049, v);
  EXPECT_EQ(gestaltUndefSelectorErr, Gestalt(KZ_FOURCC('x', 'x', 'x', 'x'), &v));
  KZSetSystemVersion(0x1068);
}

namespace {
// Collects, in order, the event types delivered to one listener.
struct Seen {
  std::vector<AudioUnitEventType> types;
};
// The reference given at creation is the Seen that this listener appends to.
void onEvent(void* ref, void*, const AudioUnitEvent* e, UInt64, AudioUnitParameterValue) {
  static_cast<Seen*>(ref)->types.push_back(e->mEventType);
}
}  // namespace

// Listener a takes begin-gesture events for any unit and any parameter; listener b takes them only
// for unit X, parameter 3. Begin on X/3 reaches both, begin on X/4 reaches only a, and the end
// events match neither registration. That gives a two events and b one.
TEST(EventListeners, DeliverRegisteredTypesAndUnitsOnly) {
  Seen a, b;
  AUEventListenerRef la = nullptr, lb = nullptr;
  ASSERT_EQ(noErr, AUEventListenerCreate(onEvent, &a, &la));
  ASSERT_EQ(noErr, AUEventListenerCreate(onEvent, &b, &lb));
  AudioUnit unitX = reinterpret_cast<AudioUnit>(0x1000);
  AudioUnitEvent reg{};
  reg.mEventType = kAudioUnitEvent_BeginParameterChangeGesture;
  reg.mArgument.mParameter.mParameterID = kAUParameterListener_AnyParameter;
  AUEventListenerAddEventType(la, nullptr, &reg);  // any unit
  reg.mArgument.mParameter.mAudioUnit = unitX;
  reg.mArgument.mParameter.mParameterID = 3;
  AUEventListenerAddEventType(lb, nullptr, &reg);  // unit X, parameter 3

  AudioUnitEvent ev{};
  ev.mEventType = kAudioUnitEvent_BeginParameterChangeGesture;
  ev.mArgument.mParameter.mAudioUnit = unitX;
  ev.mArgument.mParameter.mParameterID = 3;
  AUEventListenerNotify(nullptr, nullptr, &ev);
  ev.mArgument.mParameter.mParameterID = 4;
  AUEventListenerNotify(nullptr, nullptr, &ev);
  ev.mEventType = kAudioUnitEvent_EndParameterChangeGesture;
  AUEventListenerNotify(nullptr, nullptr, &ev);
  AUEventListenerNotify(la, nullptr, &ev);  // the sender is skipped
  EXPECT_EQ(2u, a.types.size());
  EXPECT_EQ(1u, b.types.size());
  EXPECT_EQ(noErr, AUListenerDispose(la));
  EXPECT_EQ(noErr, AUListenerDispose(lb));
  // Disposing of the same listener a second time reports paramErr.
  EXPECT_EQ(paramErr, AUListenerDispose(lb));
}
