/*
 * Exercises a loaded audio-unit component the way a host would, and reports each behaviour as a
 * pass or a fail. ValidateCommand loads the bundle and runs a bundle-identifier check;
 * Validator::Run then walks a fixed table of member checks through CheckRunner, which prints one
 * PASS or FAIL line per check and keeps the results. Each check opens its own fresh instances,
 * often through Rig, which opens a Unit, picks a stream layout with PickLayout and configures a
 * Renderer on it. RenderAll then feeds MakeInput's test signals through that Renderer block by
 * block. A failing check returns false with a reason in its detail string, usually built by Fail,
 * and a passing one leaves a short summary there. Checks that render on a second thread share
 * atomics with the main thread and use HangGuard, so a stalled render ends the check and the rest
 * of the run goes on.
 */
#include "kzhost/Validator.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <sstream>
#include <thread>

#include "kzhost/ClassInfo.h"
#include "kzhost/IdentityCheck.h"
#include "kzhost/Cli.h"
#include "kzhost/Renderer.h"
#include "kzhost/Signals.h"

namespace kzhost {

// Runs one check and records it. The check fills its own detail text and returns whether it
// passed. With an output stream, a pass prints the detail in parentheses only when it is
// non-empty, and a failure always prints it after a colon. The flush puts each line out as its
// check ends, before a later check can stall. Results keep the order the checks ran in.
void CheckRunner::Run(const std::string& name, const CheckFn& fn) {
  CheckResult r;
  r.name = name;
  r.passed = fn(r.detail);
  if (mOut) {
    if (r.passed)
      *mOut << "PASS  " << name << (r.detail.empty() ? "" : "  (" + r.detail + ")") << "\n";
    else
      *mOut << "FAIL  " << name << ": " << r.detail << "\n";
    mOut->flush();
  }
  mResults.push_back(std::move(r));
}

// Counts the recorded results that did not pass; zero when nothing has run.
int CheckRunner::Failures() const {
  return static_cast<int>(std::count_if(mResults.begin(), mResults.end(), [](const auto& r) { return !r.passed; }));
}

namespace {

// Sample rates at which RatesAndBlockSizes opens a fresh instance each, with a side-chain where
// the unit has one.
constexpr double kRates[] = {22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0, 768000.0};
// Block sizes rendered at every rate. Apart from 1 and 512 none is a power of two, so most renders
// end with a short last block: 6000 frames in blocks of 137 give 43 full blocks and one of 109.
constexpr int kBlockSizes[] = {1, 17, 137, 512, 2027};
// The maximum frames per slice those instances are configured with; a final render at each rate
// uses blocks of exactly this size.
constexpr int kMaxFrames = 4096;

// Formats a number with the stream's default six significant digits, e.g. 22050.0 as "22050" and
// 1e-7 as "1e-07".
std::string Str(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

template <typename... T>
bool Fail(std::string& d, const T&... parts) {
  // A fold expression streams every part, in order, into one string, which is stored in the detail
  // before returning false, so a check can end with return Fail(...). The parts are formatted
  // before the assignment, so the detail itself can be one of them, as OpenClose does to put a
  // cycle number in front of a failure reason.
  std::ostringstream s;
  (s << ... << parts);
  d = s.str();
  return false;
}

// A check that waits for a render thread's blocks counts them, never times
// them; this guard only stops a hang.
class HangGuard {
 public:
  // True once the deadline fixed at construction has passed; the steady clock keeps wall-clock
  // changes from moving it.
  bool Expired() const { return std::chrono::steady_clock::now() >= mEnd; }
  // Whole seconds of kHangSeconds, used for the deadline and named in the hang messages.
  static constexpr int kSeconds = static_cast<int>(kHangSeconds);

 private:
  // The deadline is taken once, when the guard is built, so each check builds its guard just
  // before its wait loop.
  const std::chrono::steady_clock::time_point mEnd = std::chrono::steady_clock::now() + std::chrono::seconds(kSeconds);
};

// The layout a check renders with: main and side-chain when the unit has
// both, else main only; stereo where the unit allows.
bool PickLayout(const Unit& u, bool wantSidechain, double rate, int maxFrames, StreamLayout& l) {
  // Tries layouts in the order main 2 with side 2, 1 with 1, then 2 alone and 1 alone, and keeps
  // the first for which ChooseOutputChannels gives one or two outputs. Side-chain rows are skipped
  // unless a side-chain is asked for and the unit has at least two input buses, so a one-bus unit
  // asked for a side-chain goes straight to 2 with 0. The layout is written only on success; on
  // false it keeps whatever it held.
  const auto configs = u.ChannelConfigs();
  const int inBuses = u.BusCount(kAudioUnitScope_Input);
  const int tries[][2] = {{2, 2}, {1, 1}, {2, 0}, {1, 0}};
  for (const auto& t : tries) {
    const int m = t[0], s = t[1];
    if (s > 0 && (!wantSidechain || inBuses < 2)) continue;
    const int outs = ChooseOutputChannels(configs, m + s, m);
    // The checks render only mono or stereo outputs; any other answer moves on to the next row.
    if (outs < 1 || outs > 2) continue;
    l.sampleRate = rate;
    l.mainChannels = m;
    l.sidechainChannels = s;
    l.outputChannels = outs;
    l.maxFrames = maxFrames;
    return true;
  }
  return false;
}

// Test input for a layout: a sine plus noise on the main input, noise
// bursts on the side-chain.
void MakeInput(const StreamLayout& l, size_t frames, Planar& main, Planar& side, uint32_t seed = 1) {
  // Sizes both sets to the layout's channel counts and fills every channel with exactly `frames`
  // samples, so RenderAll's FrameCount sees equal lengths.
  main.assign(static_cast<size_t>(l.mainChannels), {});
  side.assign(static_cast<size_t>(l.sidechainChannels), {});
  for (size_t c = 0; c < main.size(); ++c) {
    // Each main channel gets its own tone, 997 on channel 0 and 1000 on channel 1, plus noise
    // seeded per channel, so channels differ and a swap between them would show in the output.
    main[c] = signals::Sine(997.0 + 3.0 * static_cast<double>(c), 0.4, l.sampleRate, frames);
    const auto n = signals::Noise(0.2, frames, seed + static_cast<uint32_t>(c));
    for (size_t i = 0; i < frames; ++i) main[c][i] += n[i];
  }
  // Side-chain seeds start 17 above the main ones, which keeps them apart from the main noise
  // seeds at the channel counts used here.
  for (size_t c = 0; c < side.size(); ++c)
    side[c] = signals::NoiseBursts(0.7, l.sampleRate, frames, 0.02, 0.05, seed + 17 + static_cast<uint32_t>(c));
}

// Renders whole signals in blocks of `block` frames; `between` (when given)
// runs after each block with its index, as a host's calls between renders.
OSStatus RenderAll(Renderer& r, const Planar& main, const Planar& side, Planar& out, size_t block,
                   const std::function<void(size_t)>& between = {}) {
  // The frame count comes from the main input. Output buffers are rebuilt and zeroed at that
  // length for the renderer's output channel count on every call, so earlier contents never carry
  // over.
  const size_t frames = FrameCount(main);
  const auto& l = r.Layout();
  out.assign(static_cast<size_t>(l.outputChannels), std::vector<float>(frames, 0.0f));
  std::vector<const float*> mp(main.size()), sp(side.size());
  std::vector<float*> op(out.size());
  // Each pass points every channel at its slice starting at pos, and the last pass gets the
  // remainder: 1024 frames in blocks of 137 give seven full blocks and a final one of 65.
  for (size_t pos = 0; pos < frames; pos += block) {
    const size_t n = std::min(block, frames - pos);
    for (size_t c = 0; c < main.size(); ++c) mp[c] = main[c].data() + pos;
    for (size_t c = 0; c < side.size(); ++c) sp[c] = side[c].data() + pos;
    for (size_t c = 0; c < out.size(); ++c) op[c] = out[c].data() + pos;
    // A layout without a side-chain passes a null side-chain pointer rather than an empty array.
    const OSStatus rc = r.Render(mp.data(), side.empty() ? nullptr : sp.data(), op.data(), static_cast<UInt32>(n));
    // The first failing block ends the render and its status is returned; no later block is
    // rendered, and `between` is not called for the failing one.
    if (rc != noErr) return rc;
    // pos / block is the zero-based block index, e.g. 3 for the fourth block, which callers use to
    // act after one chosen block.
    if (between) between(pos / block);
  }
  return noErr;
}

// Where two renders part: "channel c, sample i: a instead of b".
std::string FirstDifference(const Planar& got, const Planar& want) {
  // Walks channels in order, then samples, over the part both sides have, and reports the first
  // exact mismatch; when that overlap is identical, it names the channel count or the length as
  // the difference.
  for (size_t c = 0; c < std::min(got.size(), want.size()); ++c)
    for (size_t i = 0; i < std::min(got[c].size(), want[c].size()); ++i)
      if (got[c][i] != want[c][i])
        return "channel " + std::to_string(c) + ", sample " + std::to_string(i) + ": " + Str(got[c][i]) + " instead of " +
               Str(want[c][i]);
  return got.size() != want.size() ? "channel counts differ" : "lengths differ";
}

// NaN and Inf are checked before denormals, so a render with both reports only the non-finite
// count; the detail starts with `where` to name the case.
bool CheckClean(const Planar& out, const std::string& where, std::string& d) {
  const auto lv = signals::Measure(out);
  if (lv.nonFinite > 0) return Fail(d, where, ": ", lv.nonFinite, " NaN or Inf output samples");
  if (lv.denormal > 0) return Fail(d, where, ": ", lv.denormal, " denormal output samples");
  return true;
}

// Compares two class infos key by key after converting each to a property-list value; both must
// convert, be dictionaries and hold the same number of keys.
bool SameState(CFTypeRef a, CFTypeRef b, std::string& why) {
  PlistValue pa, pb;
  if (!ToPlist(a, pa) || !ToPlist(b, pb)) {
    why = "class info holds values that are not plain property-list values";
    return false;
  }
  if (pa.type != PlistValue::Type::Dict || pb.type != PlistValue::Type::Dict) {
    why = "class info is not a dictionary";
    return false;
  }
  const std::string xa = WritePlistXml(pa), xb = WritePlistXml(pb);
  if (pa.dict.size() != pb.dict.size()) {
    why = "the two class infos have different keys";
    return false;
  }
  // Each key is looked up in the other dictionary by name, so key order does not matter. Values
  // are compared by writing a one-entry dictionary of each to XML, and a failure names the first
  // key that differs.
  for (const auto& [k, v] : pa.dict) {
    const PlistValue* o = pb.Find(k);
    if (!o) {
      why = "key \"" + k + "\" missing after the round trip";
      return false;
    }
    PlistValue one, two;
    one.dict.emplace_back(k, v);
    two.dict.emplace_back(k, *o);
    if (WritePlistXml(one) != WritePlistXml(two)) {
      why = "\"" + k + "\" differs after the round trip";
      return false;
    }
  }
  return true;
}

// The caller owns the result and must release it; the standard CF type callbacks retain the keys
// and values put in and release them with the dictionary.
CFMutableDictionaryRef NewDict() {
  return CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                   &kCFTypeDictionaryValueCallBacks);
}

// Copies a dictionary, leaving out `drop` and replacing `key` with `value`
// when given.
CFMutableDictionaryRef CopyDictWith(CFDictionaryRef src, const char* drop, const char* key, CFTypeRef value) {
  // Keys are read as strings to compare with `drop`. Values go into the new dictionary, which
  // retains them, so the source and the caller's `value` keep their own references. The
  // replacement is set after the copy and so overrides a source key of that name:
  // CopyDictWith(info, "data", nullptr, nullptr) leaves "data" out, and CopyDictWith(info,
  // nullptr, "data", bytes) replaces it.
  CFMutableDictionaryRef d = NewDict();
  const CFIndex n = CFDictionaryGetCount(src);
  std::vector<const void*> keys(static_cast<size_t>(n)), values(static_cast<size_t>(n));
  if (n > 0) CFDictionaryGetKeysAndValues(src, keys.data(), values.data());
  for (CFIndex i = 0; i < n; ++i) {
    const std::string k = ToStdString(static_cast<CFStringRef>(keys[static_cast<size_t>(i)]));
    if (drop && k == drop) continue;
    CFDictionarySetValue(d, keys[static_cast<size_t>(i)], values[static_cast<size_t>(i)]);
  }
  if (key && value) {
    CFStringRef ks = CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingUTF8);
    CFDictionarySetValue(d, ks, value);
    CFRelease(ks);
  }
  return d;
}

// One value per entry of `ps`, in the same order, so the results from two instances can be
// compared index by index.
std::vector<float> ParamValues(const Unit& u, const std::vector<ParamInfo>& ps) {
  std::vector<float> v;
  for (const auto& p : ps) {
    // Starts as NaN, so a parameter whose read fails shows NaN; since NaN equals nothing, a vector
    // holding one never compares equal to another, and such a comparison reports a change.
    float x = std::numeric_limits<float>::quiet_NaN();
    u.GetParameter(p.id, x);
    v.push_back(x);
  }
  return v;
}

// Indexed and boolean parameters both take only whole values.
bool Indexed(const ParamInfo& p) {
  return p.unit == kAudioUnitParameterUnit_Indexed || p.unit == kAudioUnitParameterUnit_Boolean;
}

// A value well inside the range and away from the default, on the grid of
// indexed parameters.
float OffDefault(const ParamInfo& p) {
  // Picks a point 37% of the way from minimum to maximum, e.g. 3.7 for a range of 0 to 10.
  float v = p.minValue + 0.37f * (p.maxValue - p.minValue);
  // Whole numbers where the bounds are: integer parameters keep only those.
  if (Indexed(p) || (p.minValue == std::round(p.minValue) && p.maxValue == std::round(p.maxValue)))
    v = std::round(v);
  // If the pick lands on the default, an indexed parameter moves to an end of its range and any
  // other parameter goes halfway to the maximum. Range 0 to 10 with default 4: 3.7 rounds to 4,
  // equals the default and becomes 7. A boolean from 0 to 1 with default 0: 0.37 rounds to 0 and
  // becomes 1.
  if (v == p.defaultValue) v = Indexed(p) ? (v == p.maxValue ? p.minValue : p.maxValue) : 0.5f * (v + p.maxValue);
  return v;
}

// Filled by CountingListener; lastID keeps only the latest property, so earlier calls within one
// step cannot be told apart.
struct ListenerLog {
  int calls = 0;
  AudioUnitPropertyID lastID = 0;
};

// Property listener whose user data must be a ListenerLog; it counts every call and records the
// property each one was for.
void CountingListener(void* ref, AudioUnit, AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement) {
  auto* log = static_cast<ListenerLog*>(ref);
  ++log->calls;
  log->lastID = id;
}

// A fresh instance, configured and initialized for rendering.
struct Rig {
  // Opens the instance, picks a layout for the given rate and frame limit, and configures the
  // renderer with it. The first step that fails puts its reason in `d` and skips the steps after
  // it.
  bool Open(Component c, bool sidechain, double rate, int maxFrames, std::string& d) {
    std::string error;
    if (!unit.Open(c, error)) return Fail(d, error);
    if (!PickLayout(unit, sidechain, rate, maxFrames, layout)) return Fail(d, "no usable channel configuration");
    if (!renderer.Configure(layout, error)) return Fail(d, error);
    return true;
  }
  // Declared before the renderer, which is built from it. Members are constructed in declaration
  // order and destroyed in reverse, so the renderer goes before the unit it uses.
  Unit unit;
  StreamLayout layout;
  Renderer renderer{unit};
};

// Filled by CountingNotify. pre and post count calls that carry the pre-render and post-render
// flags. wrong counts calls with a missing argument, a bus other than 0, or a frame count other
// than `frames`, which the check sets before it renders.
struct NotifyLog {
  int pre = 0, post = 0, wrong = 0;
  UInt32 frames = 0;
};

// Render notification whose user data must be a NotifyLog. A call with both flags set counts for
// both; a call with null flags counts only as wrong. It always answers noErr.
OSStatus CountingNotify(void* ref, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts, UInt32 bus,
                        UInt32 frames, AudioBufferList* io) {
  auto* log = static_cast<NotifyLog*>(ref);
  if (!flags || !ts || !io || bus != 0 || frames != log->frames) ++log->wrong;
  if (flags && (*flags & kAudioUnitRenderAction_PreRender)) ++log->pre;
  if (flags && (*flags & kAudioUnitRenderAction_PostRender)) ++log->post;
  return noErr;
}

}  // namespace

// Opens this validator's component into `u`; on failure the open error becomes the detail.
bool Validator::Fresh(Unit& u, std::string& d) {
  std::string error;
  if (!u.Open(mComponent, error)) return Fail(d, error);
  return true;
}

// Opens sixteen instances one after another, and each must have instance storage. A failure reason
// is wrapped with the cycle number, e.g. "open 3: " followed by Fresh's error.
bool Validator::OpenClose(std::string& d) {
  for (int i = 0; i < 16; ++i) {
    Unit u;
    if (!Fresh(u, d)) return Fail(d, "open ", i + 1, ": ", d);
    if (!u.Storage()) return Fail(d, "open ", i + 1, " left no instance storage");
  }
  // Several instances at once, closed in another order than opened.
  {
    Unit a, b, c;
    if (!Fresh(a, d) || !Fresh(b, d) || !Fresh(c, d)) return false;
    // Distinct storage pointers show that the instances do not share one object. b is closed
    // explicitly first; the others are left to the end of the block.
    if (a.Storage() == b.Storage() || b.Storage() == c.Storage()) return Fail(d, "two instances share one object");
    b.Close();
  }
  // Open, initialize, render, uninitialize, close.
  for (int i = 0; i < 4; ++i) {
    // Each cycle renders 1024 frames as two blocks of 512, with a side-chain where possible, then
    // uninitializes; the cycle ends when the Rig goes out of scope.
    Rig rig;
    if (!rig.Open(mComponent, true, 44100.0, 512, d)) return false;
    Unit& u = rig.unit;
    Renderer& r = rig.renderer;
    Planar m, s, o;
    MakeInput(rig.layout, 1024, m, s);
    const OSStatus rc = RenderAll(r, m, s, o, 512);
    if (rc != noErr) return Fail(d, "render after open: ", ResultText(rc));
    if (u.Uninitialize() != noErr) return Fail(d, "uninitialize failed");
  }
  d = "16 open/close cycles, 3 instances at once, 4 full life cycles";
  return true;
}

bool Validator::Selectors(std::string& d) {
  Unit u;
  if (!Fresh(u, d)) return false;
  // Selectors that every instance must answer yes to through CanDo; the check wants exactly 1, not
  // merely a non-zero answer.
  const int mustDo[] = {kAudioUnitInitializeSelect, kAudioUnitUninitializeSelect, kAudioUnitGetPropertySelect,
                        kAudioUnitSetPropertySelect, kAudioUnitGetParameterSelect, kAudioUnitSetParameterSelect,
                        kAudioUnitRenderSelect, kAudioUnitResetSelect};
  for (int s : mustDo)
    if (CallComponentCanDo(u.Instance(), static_cast<SInt16>(s)) != 1)
      return Fail(d, "CanDo answers no for selector ", s);
  // Selector 200 is treated as unknown: CanDo must answer 0, and a direct dispatch must give
  // badComponentSelector.
  if (CallComponentCanDo(u.Instance(), 200) != 0) return Fail(d, "CanDo answers yes for the unknown selector 200");
  const ComponentResult unknown = CallComponentDispatch(u.Instance(), 200, nullptr, 0);
  if (unknown != badComponentSelector)
    return Fail(d, "unknown selector 200 answers ", ResultText(unknown), ", not badComponentSelector");
  // The version must be positive; the summary shows it in hexadecimal, e.g. 65536 as 0x10000.
  const ComponentResult v = CallComponentVersion(u.Instance());
  if (v <= 0) return Fail(d, "Version answers ", v);
  if (!u.FastRender() || !u.FastGetParameter() || !u.FastSetParameter())
    return Fail(d, "fast dispatch lacks render, get or set parameter");
  void* proc = nullptr;
  UInt32 size = sizeof proc;
  // Element 99 of FastDispatch asks for a function for an unknown selector; a success here fails
  // the check.
  if (u.GetProperty(kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global, 99, &proc, &size) == noErr)
    return Fail(d, "fast dispatch answers the unknown selector 99");
  char vb[32];
  std::snprintf(vb, sizeof vb, "0x%X", static_cast<unsigned>(v));
  d = std::string("version ") + vb;
  return true;
}

bool Validator::PropertyTable(std::string& d) {
  Unit u;
  if (!Fresh(u, d)) return false;
  // The table is checked only after the unit shows at least one input and one output bus, a
  // channel configuration, a positive sample rate and a frame limit.
  const int ins = u.BusCount(kAudioUnitScope_Input), outs = u.BusCount(kAudioUnitScope_Output);
  if (ins < 1 || outs < 1) return Fail(d, "element counts ", ins, " in, ", outs, " out");
  if (u.ChannelConfigs().empty()) return Fail(d, "no supported channel configurations");
  if (!(u.SampleRate() > 0)) return Fail(d, "sample rate not readable");
  if (u.MaxFrames() < 1) return Fail(d, "maximum frames per slice not readable");
  // Info with null outputs must be answered.
  if (u.GetPropertyInfo(kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 0, nullptr, nullptr) != noErr)
    return Fail(d, "GetPropertyInfo with null outputs fails");
  struct Row {
    AudioUnitPropertyID id;
    AudioUnitScope scope;
    UInt32 size;
    bool writable;
  };
  // Expected size in bytes and writability for each property, asked on element 0: 8 for the
  // Float64 values and for the class info and fast dispatch properties, 40 for a stream
  // description, 4 for the UInt32 values.
  const Row rows[] = {{kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 8, true},
                      {kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 40, true},
                      {kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 40, true},
                      {kAudioUnitProperty_ElementCount, kAudioUnitScope_Input, 4, false},
                      {kAudioUnitProperty_Latency, kAudioUnitScope_Global, 8, false},
                      {kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 8, false},
                      {kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 4, true},
                      {kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 4, true},
                      {kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 8, true},
                      {kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global, 8, false}};
  for (const auto& r : rows) {
    UInt32 size = 0;
    Boolean writable = false;
    const OSStatus rc = u.GetPropertyInfo(r.id, r.scope, 0, &size, &writable);
    if (rc != noErr) return Fail(d, "property ", r.id, " scope ", r.scope, ": ", ResultText(rc));
    if (size != r.size) return Fail(d, "property ", r.id, " has size ", size, ", expected ", r.size);
    // The Boolean is converted, so any non-zero answer counts as writable.
    if (static_cast<bool>(writable) != r.writable)
      return Fail(d, "property ", r.id, (r.writable ? " not writable" : " writable"));
  }
  UInt32 size = 0;
  // Property 4242 is treated as unknown; this call passes no writable pointer.
  if (u.GetPropertyInfo(4242, kAudioUnitScope_Global, 0, &size, nullptr) == noErr)
    return Fail(d, "unknown property 4242 answered");
  // Bus index `ins` is one past the last input bus, because buses count from 0.
  if (u.GetPropertyInfo(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, static_cast<UInt32>(ins), &size,
                        nullptr) == noErr)
    return Fail(d, "stream format of a missing input bus answered");
  // A buffer smaller than the property must not be written past.
  struct {
    UInt32 small;
    UInt32 guard;
  } buf{0, 0xA5A5A5A5u};
  // The guard sits right after a 4-byte slot. The 8-byte sample rate is asked for with a size of
  // 2, and the guard changes only if the unit writes beyond the first 4 bytes. The call's status
  // is not checked, only the guard.
  UInt32 tiny = 2;
  u.GetProperty(kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 0, &buf.small, &tiny);
  if (buf.guard != 0xA5A5A5A5u) return Fail(d, "GetProperty wrote past a caller buffer of 2 bytes");
  d = std::to_string(ins) + " in, " + std::to_string(outs) + " out buses";
  return true;
}

bool Validator::ChannelConfigurations(std::string& d) {
  Unit probe;
  if (!Fresh(probe, d)) return false;
  // One probe instance supplies the configuration list, the input bus count and the largest input
  // and output counts; it is closed before the per-configuration instances open.
  const auto configs = probe.ChannelConfigs();
  const int inBuses = probe.BusCount(kAudioUnitScope_Input);
  int maxIn = 0, maxOut = 0;
  for (const auto& c : configs) {
    maxIn = std::max(maxIn, c.inputs);
    maxOut = std::max(maxOut, c.outputs);
  }
  probe.Close();
  // A pair is legal if some configuration matches both counts, and a negative entry matches any
  // count: a configuration of -1 and 2 makes every input count legal with two outputs.
  auto legal = [&](int in, int out) {
    for (const auto& c : configs)
      if ((c.inputs < 0 || c.inputs == in) && (c.outputs < 0 || c.outputs == out)) return true;
    return false;
  };
  int tested = 0;
  for (const auto& c : configs) {
    // Renders only configurations with a fixed input count, one or two outputs, and no more than
    // two inputs per bus over at most two buses, which is up to 2 inputs with one input bus and up
    // to 4 with two.
    if (c.inputs < 0 || c.outputs < 1 || c.outputs > 2 || c.inputs > 2 * std::min(inBuses, 2)) continue;
    Unit u;
    if (!Fresh(u, d)) return false;
    StreamLayout l;
    // Up to two inputs go to the main bus and the rest to the side-chain, so 3 inputs give main 2
    // and side 1. A configuration with zero inputs gives no main channels and is skipped after its
    // instance opens.
    l.mainChannels = std::min(2, c.inputs);
    l.sidechainChannels = c.inputs - l.mainChannels;
    l.outputChannels = c.outputs;
    l.maxFrames = 512;
    if (l.mainChannels < 1) continue;
    Renderer r(u);
    std::string error;
    if (!r.Configure(l, error)) return Fail(d, c.inputs, "-", c.outputs, ": ", error);
    Planar m, s, o;
    MakeInput(l, 1024, m, s);
    const OSStatus rc = RenderAll(r, m, s, o, 256);
    if (rc != noErr) return Fail(d, c.inputs, "-", c.outputs, ": render ", ResultText(rc));
    if (!CheckClean(o, std::to_string(c.inputs) + "-" + std::to_string(c.outputs), d)) return false;
    ++tested;
  }
  int refused = 0;
  // Tries every input count from 1 to one above the largest listed, at most 4, with one or two
  // outputs, and probes only the pairs the list does not allow. With only 2-2 listed, the probed
  // pairs are 1-1, 1-2, 2-1, 3-1 and 3-2.
  for (int in = 1; in <= std::min(maxIn + 1, 4); ++in) {
    for (int out = 1; out <= 2; ++out) {
      if (legal(in, out)) continue;
      Unit u;
      if (!Fresh(u, d)) return false;
      // Any refusal along the way counts: a stream format or initialize.
      const int mainCh = std::min(2, in), sideCh = in - mainCh;
      bool refusedHere = u.SetStreamFormat(kAudioUnitScope_Input, 0, mainCh, 44100.0) != noErr;
      // A side-chain on a unit with a single input bus counts as refused without asking the unit.
      if (!refusedHere && sideCh > 0)
        refusedHere = inBuses < 2 || u.SetStreamFormat(kAudioUnitScope_Input, 1, sideCh, 44100.0) != noErr;
      if (!refusedHere) refusedHere = u.SetStreamFormat(kAudioUnitScope_Output, 0, out, 44100.0) != noErr;
      if (!refusedHere) refusedHere = u.Initialize() != noErr;
      if (!refusedHere) return Fail(d, "illegal layout ", in, "-", out, " initializes");
      ++refused;
    }
  }
  // Checked after the refusals, so an illegal layout that initializes is reported even when no
  // configuration could be rendered.
  if (tested == 0) return Fail(d, "no configuration could be tested (", ConfigsText(configs), ")");
  d = ConfigsText(configs) + ": " + std::to_string(tested) + " initialized and rendered, " + std::to_string(refused) +
      " illegal layouts refused";
  return true;
}

bool Validator::StreamFormats(std::string& d) {
  Unit u;
  if (!Fresh(u, d)) return false;
  const int ins = u.BusCount(kAudioUnitScope_Input), outs = u.BusCount(kAudioUnitScope_Output);
  // Every bus in both scopes must describe itself as float linear PCM, non-interleaved, 32 bits
  // with 4 bytes per frame, with at least one channel and a positive rate.
  for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
    const int n = scope == kAudioUnitScope_Input ? ins : outs;
    for (int bus = 0; bus < n; ++bus) {
      AudioStreamBasicDescription f{};
      const OSStatus rc = u.GetStreamFormat(scope, static_cast<UInt32>(bus), f);
      const std::string where = (scope == kAudioUnitScope_Input ? "input " : "output ") + std::to_string(bus);
      if (rc != noErr) return Fail(d, where, ": ", ResultText(rc));
      if (f.mFormatID != kAudioFormatLinearPCM || !(f.mFormatFlags & kAudioFormatFlagIsFloat) ||
          !(f.mFormatFlags & kAudioFormatFlagIsNonInterleaved) || f.mBitsPerChannel != 32 || f.mBytesPerFrame != 4 ||
          f.mChannelsPerFrame < 1 || !(f.mSampleRate > 0))
        return Fail(d, where, " describes itself as something other than 32-bit float non-interleaved PCM");
    }
  }
  // True when the unit refuses the format. Every refusal goes to the same instance, so each
  // request also follows the ones refused before it.
  auto refuses = [&](AudioUnitScope scope, UInt32 bus, const AudioStreamBasicDescription& f) {
    return u.Set(kAudioUnitProperty_StreamFormat, scope, bus, f) != noErr;
  };
  // Each bad format starts from FloatFormat and changes one thing: sample type, float flag,
  // interleaving or width; after these come a zero channel count, a missing bus and an oversized
  // side-chain.
  AudioStreamBasicDescription integer = FloatFormat(44100.0, 2);
  integer.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
  integer.mBitsPerChannel = 16;
  integer.mBytesPerFrame = integer.mBytesPerPacket = 2;
  if (!refuses(kAudioUnitScope_Input, 0, integer)) return Fail(d, "a 16-bit integer format is accepted");
  AudioStreamBasicDescription packedInt = FloatFormat(44100.0, 2);
  packedInt.mFormatFlags = kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
  if (!refuses(kAudioUnitScope_Input, 0, packedInt)) return Fail(d, "a packed non-float format is accepted");
  AudioStreamBasicDescription interleaved = FloatFormat(44100.0, 2);
  interleaved.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
  interleaved.mBytesPerFrame = interleaved.mBytesPerPacket = 8;
  if (!refuses(kAudioUnitScope_Input, 0, interleaved)) return Fail(d, "an interleaved stereo format is accepted");
  AudioStreamBasicDescription f64 = FloatFormat(44100.0, 2);
  f64.mBitsPerChannel = 64;
  f64.mBytesPerFrame = f64.mBytesPerPacket = 8;
  if (!refuses(kAudioUnitScope_Input, 0, f64)) return Fail(d, "a 64-bit float format is accepted");
  if (!refuses(kAudioUnitScope_Input, 0, FloatFormat(44100.0, 0))) return Fail(d, "zero channels are accepted");
  if (!refuses(kAudioUnitScope_Input, static_cast<UInt32>(ins), FloatFormat(44100.0, 1)))
    return Fail(d, "a format on a missing input bus is accepted");
  // Asked only when a second input bus exists.
  if (ins >= 2 && !refuses(kAudioUnitScope_Input, 1, FloatFormat(44100.0, 3)))
    return Fail(d, "a 3-channel side-chain (more than the bus holds) is accepted");
  // After the refusals a good format still goes through, interleaved mono too.
  Unit v;
  // A second fresh instance must take a format from PickLayout, without side-chain, at 48 kHz, and
  // read it back with that rate and channel count. A failed read leaves the zeroed struct, which
  // shows as 0 channels at 0 Hz.
  if (!Fresh(v, d)) return false;
  StreamLayout l;
  if (!PickLayout(v, false, 48000.0, 512, l)) return Fail(d, "no usable channel configuration");
  if (v.SetStreamFormat(kAudioUnitScope_Input, 0, l.mainChannels, 48000.0) != noErr)
    return Fail(d, "a float format for ", l.mainChannels, " main channels is refused");
  AudioStreamBasicDescription back{};
  v.GetStreamFormat(kAudioUnitScope_Input, 0, back);
  if (back.mSampleRate != 48000.0 || back.mChannelsPerFrame != static_cast<UInt32>(l.mainChannels))
    return Fail(d, "the input format reads back as ", back.mChannelsPerFrame, " channels at ", back.mSampleRate);
  bool monoOk = false;
  // Interleaved mono is asked for only when some configuration has exactly one input; with one
  // channel, the interleaved and non-interleaved layouts place the samples the same way.
  for (const auto& c : v.ChannelConfigs()) monoOk = monoOk || c.inputs == 1;
  if (monoOk) {
    AudioStreamBasicDescription mono = FloatFormat(44100.0, 1);
    mono.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    if (v.Set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, mono) != noErr)
      return Fail(d, "an interleaved mono float format is refused");
  }
  d = "formats read back; integer, packed, interleaved stereo, 64-bit, 0-channel and oversized formats refused";
  return true;
}

bool Validator::ParameterInfoSanity(std::string& d) {
  Unit u;
  if (!Fresh(u, d)) return false;
  const auto ids = u.ParameterIDs();
  // Each parameter needs info, a name, a finite range and default, a minimum below the maximum and
  // a default inside the range. It must be flagged readable and writable, and have whole bounds
  // when indexed. When it lists value texts it needs one per whole value, so a range of 0 to 3
  // needs 4 texts.
  for (AudioUnitParameterID id : ids) {
    ParamInfo p;
    if (!u.GetParamInfo(id, p)) return Fail(d, "no info for parameter ", id);
    const std::string who = "parameter " + std::to_string(id) + " \"" + p.name + "\"";
    if (p.name.empty()) return Fail(d, "parameter ", id, " has no name");
    if (!std::isfinite(p.minValue) || !std::isfinite(p.maxValue) || !std::isfinite(p.defaultValue))
      return Fail(d, who, ": non-finite bounds or default");
    if (!(p.minValue < p.maxValue)) return Fail(d, who, ": minimum ", p.minValue, " not below maximum ", p.maxValue);
    if (p.defaultValue < p.minValue || p.defaultValue > p.maxValue)
      return Fail(d, who, ": default ", p.defaultValue, " outside [", p.minValue, ", ", p.maxValue, "]");
    if (!(p.flags & kAudioUnitParameterFlag_IsReadable) || !(p.flags & kAudioUnitParameterFlag_IsWritable))
      return Fail(d, who, ": not flagged readable and writable");
    if (Indexed(p) && (p.minValue != std::round(p.minValue) || p.maxValue != std::round(p.maxValue)))
      return Fail(d, who, ": indexed with fractional bounds");
    if (!p.valueStrings.empty() &&
        p.valueStrings.size() != static_cast<size_t>(p.maxValue - p.minValue) + 1)
      return Fail(d, who, ": ", p.valueStrings.size(), " value texts for ", p.maxValue - p.minValue + 1, " values");
  }
  // Beyond the list: answered with an error, and no crash.
  const auto beyond = static_cast<AudioUnitParameterID>(ids.size());
  // The parameter count is used as the out-of-list ID. Info, get, set and ParameterIDName for it
  // must all fail, and a name answered anyway is released before the failure is returned.
  AudioUnitParameterInfo raw{};
  UInt32 size = sizeof raw;
  if (u.GetProperty(kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, beyond, &raw, &size) == noErr)
    return Fail(d, "info answered for parameter ", beyond, " past the list");
  float x = 0;
  if (u.GetParameter(beyond, x) == noErr) return Fail(d, "value answered for parameter ", beyond, " past the list");
  if (u.SetParameter(beyond, 0.0f) == noErr) return Fail(d, "parameter ", beyond, " past the list accepts a value");
  AudioUnitParameterIDName nm{};
  nm.inID = beyond;
  nm.inDesiredLength = kAudioUnitParameterName_Full;
  if (u.Get(kAudioUnitProperty_ParameterIDName, kAudioUnitScope_Global, 0, nm) == noErr) {
    if (nm.outName) CFRelease(nm.outName);
    return Fail(d, "a name answered for parameter ", beyond, " past the list");
  }
  d = std::to_string(ids.size()) + " parameters";
  return true;
}

bool Validator::ParameterReadBack(std::string& d) {
  Unit u;
  if (!Fresh(u, d)) return false;
  const auto params = u.Parameters();
  for (const auto& p : params) {
    const std::string who = "\"" + p.name + "\"";
    // Minimum, maximum and default must each be accepted and read back exactly, compared as floats
    // without tolerance.
    for (float v : {p.minValue, p.maxValue, p.defaultValue}) {
      if (u.SetParameter(p.id, v) != noErr) return Fail(d, who, ": setting ", v, " fails");
      float back = std::numeric_limits<float>::quiet_NaN();
      if (u.GetParameter(p.id, back) != noErr || back != v) return Fail(d, who, ": set ", v, ", read back ", back);
    }
    // Above the range: clamped to the maximum.
    u.SetParameter(p.id, p.maxValue + (p.maxValue - p.minValue) + 1.0f);
    // With a range of 0 to 10, the value set is 21, and it must read back as 10; the set's own
    // status is not checked.
    float back = 0;
    u.GetParameter(p.id, back);
    if (back != p.maxValue) return Fail(d, who, ": a value above the range reads back as ", back);
    // Non-finite values are refused and change nothing.
    u.SetParameter(p.id, p.defaultValue);
    // Starting from the default, a NaN and then an infinity must each leave the parameter at the
    // default; only the value is judged, not the status of the set.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
      u.SetParameter(p.id, bad);
      u.GetParameter(p.id, back);
      if (back != p.defaultValue) return Fail(d, who, ": a non-finite value changed it to ", back);
    }
    // Only the global scope holds parameters.
    if (AudioUnitSetParameter(u.Instance(), p.id, kAudioUnitScope_Input, 0, p.minValue, 0) == noErr)
      return Fail(d, who, ": set in the input scope is accepted");
    // After the input-scope attempt the value must still be the default, so every parameter leaves
    // this loop at its default.
    u.GetParameter(p.id, back);
    if (back != p.defaultValue) return Fail(d, who, ": a set in the input scope changed it");
  }
  d = std::to_string(params.size()) + " parameters at min, max and default";
  return true;
}

bool Validator::ValueTexts(std::string& d) {
  Unit u;
  if (!Fresh(u, d)) return false;
  int checked = 0;
  for (const auto& p : u.Parameters()) {
    const std::string who = "\"" + p.name + "\"";
    // For a parameter with listed texts, entry i stands for the value min + i, so with a minimum
    // of 1 entry 0 is the value 1; the unit's text for that value must match the entry exactly.
    for (size_t i = 0; i < p.valueStrings.size(); ++i) {
      const float v = p.minValue + static_cast<float>(i);
      std::string text;
      if (!u.ValueText(p.id, v, text)) return Fail(d, who, ": no text for ", v);
      if (text != p.valueStrings[i])
        return Fail(d, who, ": text for ", v, " is \"", text, "\", listed as \"", p.valueStrings[i], "\"");
      // Text back to value; the first entry with a text wins.
      const auto first = std::find(p.valueStrings.begin(), p.valueStrings.end(), text) - p.valueStrings.begin();
      // Duplicate texts map back to their first entry: with Off, On, Off from 0, the text Off for
      // value 2 must give 0. An empty text is not converted back.
      float back = 0;
      if (!text.empty()) {
        if (!u.ValueFromText(p.id, text, back)) return Fail(d, who, ": \"", text, "\" gives no value");
        if (back != p.minValue + static_cast<float>(first))
          return Fail(d, who, ": \"", text, "\" gives ", back, ", expected ", p.minValue + static_cast<float>(first));
      }
      // Counts each listed text that matched; this count is the summary's total.
      ++checked;
    }
    // Every parameter answers a text for its current value, possibly empty.
    std::string any;
    // Only the parameter ID is set, leaving the value pointer null, which asks for the text of the
    // current value; a returned string is released.
    AudioUnitParameterStringFromValue q{};
    q.inParamID = p.id;
    if (u.Get(kAudioUnitProperty_ParameterStringFromValue, kAudioUnitScope_Global, 0, q) != noErr)
      return Fail(d, who, ": no text for the current value");
    if (q.outString) CFRelease(q.outString);
    // An unknown text leaves the value alone.
    float untouched = 0;
    // The text carries control bytes, so no parameter should list it; any value given for it fails
    // the check.
    if (u.ValueFromText(p.id, "\x01no such text\x02", untouched)) return Fail(d, who, ": a made-up text maps to a value");
    // The name through ParameterIDName, whole and cut.
    AudioUnitParameterIDName nm{};
    // The full-length name must equal the name from the parameter info.
    nm.inID = p.id;
    nm.inDesiredLength = kAudioUnitParameterName_Full;
    if (u.Get(kAudioUnitProperty_ParameterIDName, kAudioUnitScope_Global, 0, nm) != noErr)
      return Fail(d, who, ": no name through ParameterIDName");
    const std::string full = ToStdString(nm.outName);
    if (nm.outName) CFRelease(nm.outName);
    if (full != p.name) return Fail(d, who, ": ParameterIDName gives \"", full, "\"");
    nm = AudioUnitParameterIDName{};
    nm.inID = p.id;
    // A name cut to 3 characters may be refused; when it is answered, it must equal the first 3
    // bytes of the info's name.
    nm.inDesiredLength = 3;
    if (u.Get(kAudioUnitProperty_ParameterIDName, kAudioUnitScope_Global, 0, nm) == noErr) {
      const std::string cut = ToStdString(nm.outName);
      if (nm.outName) CFRelease(nm.outName);
      if (cut != p.name.substr(0, 3)) return Fail(d, who, ": name cut to 3 gives \"", cut, "\"");
    }
  }
  d = std::to_string(checked) + " value texts round-tripped";
  return true;
}

bool Validator::ScheduledEvents(std::string& d) {
  Unit u;
  if (!Fresh(u, d)) return false;
  const auto params = u.Parameters();
  // A unit without parameters passes, with that as its note.
  if (params.empty()) {
    d = "no parameters";
    return true;
  }
  // A null event list with a count of zero must be accepted.
  if (AudioUnitScheduleParameters(u.Instance(), nullptr, 0) != noErr) return Fail(d, "zero events are refused");
  for (const auto& p : params) {
    const std::string who = "\"" + p.name + "\"";
    // OffDefault gives a value that differs from the parameter's default, so a change made by an
    // event can be seen.
    const float target = OffDefault(p);
    float before = 0;
    u.GetParameter(p.id, before);
    AudioUnitParameterEvent e{};
    e.scope = kAudioUnitScope_Global;
    e.parameter = p.id;
    // A ramp that holds the target for 64 frames from offset 0, with no render in between, must be
    // accepted and must leave the value that is read back where it was.
    e.eventType = kParameterEvent_Ramped;
    e.eventValues.ramp.startBufferOffset = 0;
    e.eventValues.ramp.durationInFrames = 64;
    e.eventValues.ramp.startValue = target;
    e.eventValues.ramp.endValue = target;
    if (AudioUnitScheduleParameters(u.Instance(), &e, 1) != noErr) return Fail(d, who, ": a ramped event is refused");
    float v = 0;
    u.GetParameter(p.id, v);
    if (v != before) return Fail(d, who, ": a ramped event changed the value from ", before, " to ", v);
    e = AudioUnitParameterEvent{};
    e.scope = kAudioUnitScope_Global;
    e.parameter = p.id;
    // An immediate event at offset 0 must take effect at once and read back exactly as the target.
    e.eventType = kParameterEvent_Immediate;
    e.eventValues.immediate.bufferOffset = 0;
    e.eventValues.immediate.value = target;
    if (AudioUnitScheduleParameters(u.Instance(), &e, 1) != noErr) return Fail(d, who, ": an immediate event fails");
    u.GetParameter(p.id, v);
    if (v != target) return Fail(d, who, ": an immediate event to ", target, " reads back ", v);
  }
  // An event for a parameter past the list fails and leaves the others alone.
  AudioUnitParameterEvent bad{};
  // Only the ID and type are set, which leaves scope and value at 0; the ID is the parameter
  // count.
  bad.parameter = static_cast<AudioUnitParameterID>(params.size());
  bad.eventType = kParameterEvent_Immediate;
  if (AudioUnitScheduleParameters(u.Instance(), &bad, 1) == noErr)
    return Fail(d, "an event for a parameter past the list is accepted");
  d = std::to_string(params.size()) + " parameters: immediate applied, ramped ignored";
  return true;
}

bool Validator::RatesAndBlockSizes(std::string& d) {
  int renders = 0;
  // Each rate gets a fresh Rig, with a side-chain where available and a limit of 4096 frames.
  for (double rate : kRates) {
    Rig rig;
    if (!rig.Open(mComponent, true, rate, kMaxFrames, d)) return Fail(d, Str(rate), " Hz: ", d);
    const StreamLayout& l = rig.layout;
    Renderer& r = rig.renderer;
    for (int block : kBlockSizes) {
      Planar m, s, o;
      // At least 6000 frames, or three blocks when that is more, e.g. 6081 frames for blocks of
      // 2027. The block size also serves as the noise seed, so each size gets different input.
      MakeInput(l, static_cast<size_t>(std::max(block * 3, 6000)), m, s, static_cast<uint32_t>(block));
      const OSStatus rc = RenderAll(r, m, s, o, static_cast<size_t>(block));
      if (rc != noErr) return Fail(d, Str(rate), " Hz, block ", block, ": ", ResultText(rc));
      if (!CheckClean(o, Str(rate) + " Hz, block " + std::to_string(block), d)) return false;
      ++renders;
    }
    // A final render at each rate of 8192 frames in two blocks of exactly the limit; 9 rates times
    // 6 renders give 54 renders in all.
    Planar m, s, o;
    MakeInput(l, kMaxFrames * 2, m, s);
    const OSStatus rc = RenderAll(r, m, s, o, kMaxFrames);
    if (rc != noErr) return Fail(d, Str(rate), " Hz, block ", kMaxFrames, ": ", ResultText(rc));
    if (!CheckClean(o, Str(rate) + " Hz, maximum block", d)) return false;
    ++renders;
  }
  d = std::to_string(renders) + " renders, 22.05 to 768 kHz, blocks 1 to " + std::to_string(kMaxFrames);
  return true;
}

bool Validator::FrameCountLimits(std::string& d) {
  Rig rig;
  if (!rig.Open(mComponent, true, 44100.0, 512, d)) return false;
  Unit& u = rig.unit;
  const StreamLayout& l = rig.layout;
  Renderer& r = rig.renderer;
  Planar m, s, o;
  // Inputs and outputs hold 513 frames, one more than the instance's limit of 512, so the
  // over-limit render has real buffers behind it.
  MakeInput(l, 513, m, s);
  std::vector<const float*> mp, sp;
  for (auto& c : m) mp.push_back(c.data());
  for (auto& c : s) sp.push_back(c.data());
  std::vector<std::vector<float>> ob(static_cast<size_t>(l.outputChannels), std::vector<float>(513, 0.0f));
  std::vector<float*> op;
  for (auto& c : ob) op.push_back(c.data());
  // Zero frames: answered without a crash and nothing pulled beyond it.
  r.Render(mp.data(), sp.empty() ? nullptr : sp.data(), op.data(), 0);
  // The zero-frame call's status is ignored. One frame over the limit must answer
  // TooManyFramesToProcess exactly, not some other error.
  OSStatus rc = r.Render(mp.data(), sp.empty() ? nullptr : sp.data(), op.data(), 513);
  if (rc != kAudioUnitErr_TooManyFramesToProcess)
    return Fail(d, "a render of 513 frames with a maximum of 512 answers ", ResultText(rc), ", not ",
                ResultText(kAudioUnitErr_TooManyFramesToProcess));
  rc = r.Render(mp.data(), sp.empty() ? nullptr : sp.data(), op.data(), 512);
  if (rc != noErr) return Fail(d, "a render of exactly the maximum fails: ", ResultText(rc));
  // Direct requests through the Render selector with a list of our own.
  const auto nOut = static_cast<UInt32>(l.outputChannels);
  // The buffer-list memory is sized by KZ_AUDIO_BUFFER_LIST_SIZE for nOut buffers and reused for
  // every request. `fill` resets each buffer to one channel of the output storage, with the given
  // byte size, before each call.
  std::vector<unsigned char> listMem(KZ_AUDIO_BUFFER_LIST_SIZE(nOut));
  auto* list = reinterpret_cast<AudioBufferList*>(listMem.data());
  auto fill = [&](UInt32 bytes) {
    list->mNumberBuffers = nOut;
    for (UInt32 c = 0; c < nOut; ++c) {
      list->mBuffers[c].mNumberChannels = 1;
      list->mBuffers[c].mDataByteSize = bytes;
      list->mBuffers[c].mData = ob[c].data();
    }
  };
  // A zeroed time stamp has no valid-sample-time flag, so this first request must be refused.
  AudioTimeStamp ts{};
  AudioUnitRenderActionFlags flags = 0;
  fill(64 * sizeof(float));
  if (AudioUnitRender(u.Instance(), &flags, &ts, 0, 64, list) == noErr)
    return Fail(d, "a render without a valid sample time is accepted");
  ts.mFlags = kAudioTimeStampSampleTimeValid;
  ts.mSampleTime = 100000;
  // Bytes for 16 frames with a request for 64 frames must be refused.
  fill(16 * sizeof(float));
  if (AudioUnitRender(u.Instance(), &flags, &ts, 0, 64, list) == noErr)
    return Fail(d, "output buffers smaller than the frame count are accepted");
  fill(64 * sizeof(float));
  // The output bus count used as an index is one past the last bus.
  if (AudioUnitRender(u.Instance(), &flags, &ts, static_cast<UInt32>(u.BusCount(kAudioUnitScope_Output)), 64,
                      list) == noErr)
    return Fail(d, "a render of a missing output bus is accepted");
  // The renderer's own count of bad input pulls the unit made during these direct requests.
  if (r.Stats().badRequests > 0) return Fail(d, "the unit pulled its inputs with bad buffer lists");
  // After Uninitialize the unit renders nothing until initialized again.
  u.Uninitialize();
  rc = r.Render(mp.data(), sp.empty() ? nullptr : sp.data(), op.data(), 64);
  // After Uninitialize a render must answer Uninitialized exactly; a second Initialize must then
  // bring rendering back.
  if (rc != kAudioUnitErr_Uninitialized)
    return Fail(d, "a render after Uninitialize answers ", ResultText(rc), ", not ", ResultText(kAudioUnitErr_Uninitialized));
  if ((rc = u.Initialize()) != noErr) return Fail(d, "initialize again: ", ResultText(rc));
  if ((rc = r.Render(mp.data(), sp.empty() ? nullptr : sp.data(), op.data(), 64)) != noErr)
    return Fail(d, "a render after initializing again: ", ResultText(rc));
  d = "0 frames answered, maximum rendered; maximum + 1 (too many frames), no sample time, short buffers, a missing "
      "bus and a render after Uninitialize refused";
  return true;
}

bool Validator::FiniteOutput(std::string& d) {
  Rig rig;
  if (!rig.Open(mComponent, true, 44100.0, 512, d)) return false;
  const StreamLayout& l = rig.layout;
  Renderer& r = rig.renderer;
  // One second of input at 44.1 kHz per case, rendered in blocks of 512.
  const size_t n = 44100;
  struct Case {
    const char* name;
    std::function<std::vector<float>(size_t c)> make;
  };
  // Each maker gets the channel index, so noise differs per channel. Side-chain channels pass the
  // index plus 7, so in the noise case side channel 0 uses seed 84.
  const Case cases[] = {
      {"silence", [&](size_t) { return signals::Silence(n); }},
      {"impulse", [&](size_t) { return signals::Impulse(n, 100); }},
      {"full-scale square",
       [&](size_t) {
         auto v = signals::Sine(50.0, 1.0, l.sampleRate, n);
         // The 50 Hz tone becomes a square by its sign, with zero going to +1.
         for (auto& x : v) x = x >= 0 ? 1.0f : -1.0f;
         return v;
       }},
      {"-140 dBFS sine", [&](size_t) { return signals::Sine(1000.0, 1e-7, l.sampleRate, n); }},
      {"decaying noise then silence",
       [&](size_t c) {
         auto v = signals::Noise(0.9, n, 77 + static_cast<uint32_t>(c));
         // The envelope exp(-i/2000) falls to about 0.37 after 2000 samples and to about 2.6e-10
         // by the last sample.
         for (size_t i = 0; i < n; ++i) v[i] *= static_cast<float>(std::exp(-static_cast<double>(i) / 2000.0));
         return v;
       }},
      {"DC", [&](size_t) { return std::vector<float>(n, 0.5f); }},
  };
  // One instance renders every case in turn, so state left by one case carries into the next.
  for (const auto& c : cases) {
    Planar m(static_cast<size_t>(l.mainChannels)), s(static_cast<size_t>(l.sidechainChannels)), o;
    for (size_t ch = 0; ch < m.size(); ++ch) m[ch] = c.make(ch);
    for (size_t ch = 0; ch < s.size(); ++ch) s[ch] = c.make(ch + 7);
    const OSStatus rc = RenderAll(r, m, s, o, 512);
    if (rc != noErr) return Fail(d, c.name, ": ", ResultText(rc));
    if (!CheckClean(o, c.name, d)) return false;
  }
  d = "silence, impulse, square, -140 dBFS, decaying noise and DC inputs";
  return true;
}

bool Validator::SilenceAfterTail(std::string& d) {
  Rig rig;
  if (!rig.Open(mComponent, true, 44100.0, 512, d)) return false;
  Unit& u = rig.unit;
  const StreamLayout& l = rig.layout;
  Renderer& r = rig.renderer;
  // Latency and tail must be finite and non-negative before they size the render.
  const double lat = u.LatencySeconds(), tail = u.TailSeconds();
  if (!std::isfinite(lat) || !std::isfinite(tail) || lat < 0 || tail < 0)
    return Fail(d, "latency ", lat, " s or tail ", tail, " s not usable");
  const size_t loud = 22050;
  // Samples covered by latency plus tail, rounded up: a 10 ms latency and a 0.5 s tail at 44100 Hz
  // give 22491.
  const size_t after = static_cast<size_t>(std::ceil((lat + tail) * l.sampleRate));
  // Half a second after the tail for filters to settle, then what is checked.
  const size_t settle = 22050, checked = 11025;
  Planar m, s, o;
  MakeInput(l, loud + after + settle + checked, m, s);
  // Main and side-chain inputs both go silent after the first 22050 samples, half a second at 44.1
  // kHz.
  for (auto* set : {&m, &s})
    for (auto& ch : *set) std::fill(ch.begin() + static_cast<std::ptrdiff_t>(loud), ch.end(), 0.0f);
  const OSStatus rc = RenderAll(r, m, s, o, 512);
  if (rc != noErr) return Fail(d, ResultText(rc));
  double peak = 0;
  // Only the last 11025 samples of each output channel are measured.
  for (const auto& ch : o)
    for (size_t i = ch.size() - checked; i < ch.size(); ++i) peak = std::max(peak, std::fabs(static_cast<double>(ch[i])));
  // About -100 dBFS. The test is written negated, so a NaN peak also fails.
  if (!(peak <= 1e-5))
    return Fail(d, "output peak ", peak, " half a second after the tail of ", after, " samples (", (lat + tail) * 1000.0,
                " ms)");
  d = "peak " + Str(peak) + " after a tail of " + std::to_string(after) + " samples";
  return true;
}

bool Validator::RenderPaths(std::string& d) {
  // Fast dispatch, the Render selector, and unit-supplied output buffers
  // must give the same samples; the inputs are pulled once per time stamp.
  Planar results[3];
  // Pull counts are kept from the fast-dispatch run only. Mode 1 renders through the Render
  // selector and mode 2 with null output pointers, each on a fresh Rig with the same seeded input.
  Renderer::PullStats stats{};
  for (int mode = 0; mode < 3; ++mode) {
    Rig rig;
    if (!rig.Open(mComponent, true, 44100.0, 512, d)) return false;
    const StreamLayout& l = rig.layout;
    Renderer& r = rig.renderer;
    r.SetSlowPath(mode == 1);
    r.SetNullOutputPointers(mode == 2);
    Planar m, s;
    MakeInput(l, 8192, m, s, 5);
    const OSStatus rc = RenderAll(r, m, s, results[mode], 512);
    if (rc != noErr) return Fail(d, mode == 1 ? "Render selector: " : "fast dispatch: ", ResultText(rc));
    if (mode == 0) stats = r.Stats();
    if (r.Stats().badRequests > 0) return Fail(d, "the unit pulled its inputs with bad buffer lists");
    // With a side-chain, both buses must be pulled equally often in that run.
    if (mode == 0 && l.sidechainChannels > 0 && stats.calls[1] != stats.calls[0])
      return Fail(d, "side-chain pulled ", stats.calls[1], " times for ", stats.calls[0], " main pulls");
  }
  // 8192 frames in blocks of 512 make 16 renders, so one main pull per render gives exactly 16.
  if (stats.calls[0] != 16) return Fail(d, "16 renders pulled the main input ", stats.calls[0], " times");
  // Sample-exact equality, so any difference between the paths fails.
  if (results[1] != results[0]) return Fail(d, "the Render selector gives other samples than fast dispatch");
  if (results[2] != results[0]) return Fail(d, "unit-supplied output buffers give other samples");
  d = "fast dispatch, Render selector and null output buffers agree; one pull per render";
  return true;
}

bool Validator::RenderNotifications(std::string& d) {
  Rig rig;
  if (!rig.Open(mComponent, true, 44100.0, 512, d)) return false;
  NotifyLog log;
  // Every notification must see bus 0 and 256 frames; four renders of 256 frames follow.
  log.frames = 256;
  if (AudioUnitAddRenderNotify(rig.unit.Instance(), &CountingNotify, &log) != noErr)
    return Fail(d, "a render notification cannot be added");
  Planar m, s, o;
  MakeInput(rig.layout, 256 * 4, m, s);
  if (RenderAll(rig.renderer, m, s, o, 256) != noErr) return Fail(d, "render with a notification fails");
  if (log.pre != 4 || log.post != 4)
    return Fail(d, "4 renders gave ", log.pre, " pre-render and ", log.post, " post-render notifications");
  if (log.wrong) return Fail(d, log.wrong, " notifications with the wrong bus, frame count or no buffers");
  // Removal names the same function and user data as the add; the renders after it must leave both
  // counts at 4.
  if (AudioUnitRemoveRenderNotify(rig.unit.Instance(), &CountingNotify, &log) != noErr)
    return Fail(d, "the render notification cannot be removed");
  if (RenderAll(rig.renderer, m, s, o, 256) != noErr) return Fail(d, "render after removal fails");
  if (log.pre != 4 || log.post != 4) return Fail(d, "a removed notification is still called");
  d = "pre- and post-render once per render; removed, not called";
  return true;
}

bool Validator::Bypass(std::string& d) {
  Rig rig;
  // Opened without a side-chain, so only the main input can reach the output.
  if (!rig.Open(mComponent, false, 44100.0, 512, d)) return false;
  Unit& u = rig.unit;
  const StreamLayout& l = rig.layout;
  Renderer& r = rig.renderer;
  // A bypassed output can equal the input only when the channel counts match, so other layouts
  // pass as skipped.
  if (l.outputChannels != l.mainChannels) {
    d = "skipped: output channel count differs from the input's";
    return true;
  }
  const UInt32 on = 1, off = 0;
  if (u.Set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, on) != noErr)
    return Fail(d, "BypassEffect cannot be set");
  UInt32 back = 0;
  if (u.Get(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, back) != noErr || back != 1)
    return Fail(d, "BypassEffect reads back ", back);
  Planar m, s, o;
  MakeInput(l, 2048, m, s);
  // With the renderer's own output buffers and with null output pointers alike, the bypassed
  // output must equal the input sample for sample.
  for (bool nullOut : {false, true}) {
    r.SetNullOutputPointers(nullOut);
    const OSStatus rc = RenderAll(r, m, s, o, 512);
    if (rc != noErr) return Fail(d, "bypassed render: ", ResultText(rc));
    if (o != m)
      return Fail(d, "bypassed output is not the input", nullOut ? " (unit-supplied output buffers)" : "");
  }
  // Bypass is turned off again, and the render after it must stay free of NaN, Inf and denormals.
  u.Set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, off);
  r.SetNullOutputPointers(false);
  if (RenderAll(r, m, s, o, 512) != noErr) return Fail(d, "render after bypass fails");
  if (!CheckClean(o, "after bypass", d)) return false;

  // Bypass set to the state it has, between renders, changes nothing: the
  // audio goes on as from an instance nobody touched.
  Rig plain, touched;
  // Two more instances render the same new input, seeded 9, in twelve blocks. The touched one gets
  // BypassEffect 0 after every block, and its output must equal the untouched one exactly.
  if (!plain.Open(mComponent, false, 44100.0, 512, d) || !touched.Open(mComponent, false, 44100.0, 512, d)) return false;
  MakeInput(l, 512 * 12, m, s, 9);
  Planar expected;
  if (RenderAll(plain.renderer, m, s, expected, 512) != noErr) return Fail(d, "render of the reference fails");
  // Keeps the last failing status of those sets; when both fail, the render's own status is the
  // one reported.
  OSStatus setRc = noErr;
  const OSStatus rc = RenderAll(touched.renderer, m, s, o, 512, [&](size_t) {
    if (const OSStatus e = touched.unit.Set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, off))
      setRc = e;
  });
  if (rc != noErr || setRc != noErr) return Fail(d, "render with BypassEffect 0 between blocks: ", ResultText(rc ? rc : setRc));
  if (o != expected) return Fail(d, "BypassEffect set to 0 while off changes the output (", FirstDifference(o, expected), ")");
  d = "bypassed output equals the input; setting the present state changes nothing";
  return true;
}

bool Validator::ClassInfoRoundTrip(std::string& d) {
  Unit a;
  if (!Fresh(a, d)) return false;
  const auto params = a.Parameters();
  // Every parameter is moved off its default first, so a restore that only resets to defaults is
  // caught.
  for (const auto& p : params) a.SetParameter(p.id, OffDefault(p));
  const auto valuesA = ParamValues(a, params);
  CFTypeRef infoA = nullptr;
  // The copied class info is owned here. The Releaser below holds a reference to this variable and
  // releases whatever it points to when the scope ends, on every return path.
  OSStatus rc = a.CopyClassInfo(infoA);
  if (rc != noErr || !infoA) return Fail(d, "class info not given: ", ResultText(rc));
  struct Releaser {
    CFTypeRef& r;
    ~Releaser() {
      if (r) CFRelease(r);
    }
  } ra{infoA};
  if (CFGetTypeID(infoA) != CFDictionaryGetTypeID()) return Fail(d, "class info is not a dictionary");
  auto dict = static_cast<CFDictionaryRef>(infoA);
  // Each key must be present; the temporary key strings are released right after each lookup.
  for (const char* key : {"version", "type", "subtype", "manufacturer", "name", "data"}) {
    CFStringRef k = CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingUTF8);
    const bool has = CFDictionaryGetValue(dict, k) != nullptr;
    CFRelease(k);
    if (!has) return Fail(d, "class info has no \"", key, "\"");
  }
  // Through a file, as a host's project would keep it.
  PlistValue pv;
  // The info goes through property-list XML text and is parsed back, so only what survives the
  // file reaches the second instance.
  if (!ToPlist(infoA, pv)) return Fail(d, "class info holds values a property list cannot");
  PlistValue parsed;
  std::string why;
  if (!ParsePlistXml(WritePlistXml(pv), parsed, why)) return Fail(d, "class info does not survive a file: ", why);
  // The object built from the parsed file is owned here and released on both paths: after the set,
  // or when the fresh open fails.
  CFTypeRef fromFile = ToCF(parsed);
  Unit b;
  if (!Fresh(b, d)) {
    CFRelease(fromFile);
    return false;
  }
  rc = b.SetClassInfo(fromFile);
  CFRelease(fromFile);
  if (rc != noErr) return Fail(d, "a fresh instance refuses the saved class info: ", ResultText(rc));
  const auto valuesB = ParamValues(b, params);
  // Each parameter must come back exactly, compared in the order the values were read.
  for (size_t i = 0; i < params.size(); ++i)
    if (valuesA[i] != valuesB[i])
      return Fail(d, "\"", params[i].name, "\" restored as ", valuesB[i], ", saved as ", valuesA[i]);
  CFTypeRef infoB = nullptr;
  rc = b.CopyClassInfo(infoB);
  if (rc != noErr || !infoB) return Fail(d, "class info not given after restore: ", ResultText(rc));
  Releaser rb{infoB};
  // Copying the class info again from the restored instance must give the same dictionary as the
  // first copy, key by key.
  if (!SameState(infoA, infoB, why)) return Fail(d, why);
  d = "saved, restored into a fresh instance through a file, saved again: identical";
  return true;
}

bool Validator::ClassInfoRefusals(std::string& d) {
  Unit u;
  if (!Fresh(u, d)) return false;
  const auto params = u.Parameters();
  for (const auto& p : params) u.SetParameter(p.id, OffDefault(p));
  // Reference values after every parameter is moved off its default; `good` is owned here and
  // released on each return.
  auto before = ParamValues(u, params);
  CFTypeRef good = nullptr;
  if (u.CopyClassInfo(good) != noErr || !good || CFGetTypeID(good) != CFDictionaryGetTypeID())
    return Fail(d, "no class info to start from");
  auto goodDict = static_cast<CFDictionaryRef>(good);
  // Exact comparison, so a parameter whose read fails, and so reads as NaN, counts as changed.
  auto unchanged = [&]() { return ParamValues(u, params) == before; };

  struct Bad {
    std::string name;
    CFTypeRef value;
    bool mustKeepParams;  // refused before anything is restored
  };
  // Each case owns one reference to its value, released right after its attempt; the null case has
  // none.
  std::vector<Bad> bad;
  // The flag selects the cases also judged on unchanged parameters; cases that alter only "data"
  // are judged only on being refused.
  bad.push_back({"an empty dictionary", NewDict(), true});
  {
    const SInt32 other = 0x58585858;  // 'XXXX'
    CFNumberRef n = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &other);
    // The same number serves as subtype and as manufacturer, each in its own copy, which retains
    // it before n is released.
    bad.push_back({"another component's subtype", CopyDictWith(goodDict, nullptr, "subtype", n), true});
    bad.push_back({"another manufacturer", CopyDictWith(goodDict, nullptr, "manufacturer", n), true});
    CFRelease(n);
  }
  bad.push_back({"no \"data\"", CopyDictWith(goodDict, "data", nullptr, nullptr), false});
  bad.push_back({"no \"type\"", CopyDictWith(goodDict, "type", nullptr, nullptr), true});
  {
    CFStringRef s = CFStringCreateWithCString(kCFAllocatorDefault, "not data", kCFStringEncodingUTF8);
    bad.push_back({"a string as \"data\"", CopyDictWith(goodDict, nullptr, "data", s), false});
    bad.push_back({"a string as \"subtype\"", CopyDictWith(goodDict, nullptr, "subtype", s), true});
    // The string is retained for this case, because the loop releases every value and s is
    // released just below.
    bad.push_back({"a string instead of a dictionary", CFRetain(s), true});
    CFRelease(s);
  }
  {
    // A 3-byte and an empty data value; both copies retain their data before it is released.
    const UInt8 three[3] = {0x7B, 0x22, 0x00};
    CFDataRef t = CFDataCreate(kCFAllocatorDefault, three, 3);
    bad.push_back({"3 bytes of \"data\"", CopyDictWith(goodDict, nullptr, "data", t), false});
    CFRelease(t);
    CFDataRef e = CFDataCreate(kCFAllocatorDefault, three, 0);
    bad.push_back({"empty \"data\"", CopyDictWith(goodDict, nullptr, "data", e), false});
    CFRelease(e);
  }
  bad.push_back({"no class info at all", nullptr, true});
  int refused = 0;
  for (auto& b : bad) {
    // A refusal after the named preset was restored may change parameters;
    // each case is judged against the values just before it.
    before = ParamValues(u, params);
    // Success is the only outcome that fails a case; any error status counts as a refusal.
    const OSStatus rc = u.SetClassInfo(b.value);
    if (b.value) CFRelease(b.value);
    if (rc == noErr) {
      CFRelease(good);
      return Fail(d, b.name, " is accepted");
    }
    if (b.mustKeepParams && !unchanged()) {
      CFRelease(good);
      return Fail(d, b.name, " is refused but changed parameters");
    }
    ++refused;
  }
  // Random bytes of every length: accepted or refused, never a crash, and
  // parameters stay finite and in range.
  uint32_t seed = 99;
  // Lengths run from 1 to 4096 bytes, each replacing "data" in a copy of the good info. The result
  // of the set is ignored, and only the parameters afterwards are judged.
  for (int len : {1, 7, 8, 31, 64, 257, 4096}) {
    std::vector<UInt8> bytes(static_cast<size_t>(len));
    for (auto& x : bytes) {
      // A linear congruential step per byte, keeping the top 8 bits of the new seed. The seed runs
      // on across lengths, so every length gets new bytes.
      seed = seed * 1664525u + 1013904223u;
      x = static_cast<UInt8>(seed >> 24);
    }
    CFDataRef data = CFDataCreate(kCFAllocatorDefault, bytes.data(), len);
    CFMutableDictionaryRef dict = CopyDictWith(goodDict, nullptr, "data", data);
    CFRelease(data);
    u.SetClassInfo(dict);
    CFRelease(dict);
    const auto now = ParamValues(u, params);
    // Each value must be finite and within its parameter's range after the attempt, whether it was
    // accepted or refused.
    for (size_t i = 0; i < params.size(); ++i)
      if (!std::isfinite(now[i]) || now[i] < params[i].minValue || now[i] > params[i].maxValue) {
        CFRelease(good);
        return Fail(d, len, " random bytes of state leave \"", params[i].name, "\" at ", now[i]);
      }
  }
  CFRelease(good);
  d = std::to_string(refused) + " malformed class infos refused; random state bytes leave parameters in range";
  return true;
}

bool Validator::RefusedStateDuringRender(std::string& d) {
  // A host restores a project's state while audio runs. A state the unit
  // refuses leaves the sound as it was: no fade, no dropout. Judged on 1 ms
  // window peaks against the same render without the restore.
  Rig plain;
  if (!plain.Open(mComponent, false, 44100.0, 512, d)) return false;
  const StreamLayout& l = plain.layout;
  // 48 blocks of 512 give 24576 frames. The restore comes after block index 8, once 4608 frames
  // have rendered, about 0.1 s at 44.1 kHz. The window is the rate divided by 1000, truncated, so
  // 44 samples at 44100 Hz.
  const size_t blocks = 48, at = 8, window = static_cast<size_t>(l.sampleRate / 1000.0);
  // Every main channel carries the same sine at amplitude 0.29; the side-chain set is empty
  // because these rigs open without one.
  const Planar m(static_cast<size_t>(l.mainChannels), signals::Sine(997.0, 0.29, l.sampleRate, 512 * blocks));
  const Planar s;
  Planar expected;
  if (RenderAll(plain.renderer, m, s, expected, 512) != noErr) return Fail(d, "render of the reference fails");

  std::string text = "{\"version\":2,\"presetName\":\"x\",\"numParams\":3,";  // cut off
  // A four-byte length prefix, lowest byte first, is followed by the text, so a text of 300 bytes
  // would begin with 44, 1, 0, 0.
  std::vector<UInt8> document(4 + text.size());
  const uint32_t n = static_cast<uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) document[static_cast<size_t>(i)] = static_cast<UInt8>(n >> (8 * i));
  std::memcpy(document.data() + 4, text.data(), text.size());
  std::vector<UInt8> noise(61);
  uint32_t seed = 5;
  // 61 bytes from the same congruential step used elsewhere, seeded 5.
  for (auto& x : noise) x = static_cast<UInt8>((seed = seed * 1664525u + 1013904223u) >> 24);
  const struct {
    const char* what;
    // The entries refer to the two vectors, which live until the function returns.
    const std::vector<UInt8>& bytes;
  } junk[] = {{"a cut-off state document", document}, {"61 random bytes", noise}};

  double worst = 0;
  int judged = 0;
  for (const auto& j : junk) {
    // Each probe uses a fresh instance with its own class info, "data" replaced; the dictionary is
    // released after the render that uses it.
    Rig probed;
    if (!probed.Open(mComponent, false, 44100.0, 512, d)) return false;
    Unit& u = probed.unit;
    const auto params = u.Parameters();
    CFTypeRef good = nullptr;
    if (u.CopyClassInfo(good) != noErr || !good || CFGetTypeID(good) != CFDictionaryGetTypeID()) {
      if (good) CFRelease(good);
      return Fail(d, "no class info to start from");
    }
    CFDataRef data = CFDataCreate(kCFAllocatorDefault, j.bytes.data(), static_cast<CFIndex>(j.bytes.size()));
    CFMutableDictionaryRef dict = CopyDictWith(static_cast<CFDictionaryRef>(good), nullptr, "data", data);
    CFRelease(data);
    CFRelease(good);
    OSStatus restored = noErr;
    std::vector<float> before, after;
    Planar o;
    // At block index 8 the parameters are read before and after the restore, on the same thread as
    // the render, between two blocks.
    const OSStatus rc = RenderAll(probed.renderer, m, s, o, 512, [&](size_t block) {
      if (block != at) return;
      before = ParamValues(u, params);
      restored = u.SetClassInfo(dict);
      after = ParamValues(u, params);
    });
    CFRelease(dict);
    if (rc != noErr) return Fail(d, "render around ", j.what, ": ", ResultText(rc));
    // Accepted states are not judged; if every probe is accepted, the check passes with a note.
    if (restored == noErr) continue;  // taken as a state: nothing to judge here
    if (after != before) return Fail(d, j.what, " is refused but changed parameters");
    ++judged;
    double lowest = 1e30, off = 0;
    int low = 0;
    // Compares each channel's 1 ms window peaks with the reference. Windows whose reference peak
    // is below 1e-3 are skipped, and a trailing partial window is not measured.
    for (size_t c = 0; c < std::min(o.size(), expected.size()); ++c)
      for (size_t w = 0; w + window <= expected[c].size(); w += window) {
        double ref = 0, got = 0;
        for (size_t i = w; i < w + window; ++i) {
          ref = std::max(ref, double(std::fabs(expected[c][i])));
          got = std::max(got, double(std::fabs(o[c][i])));
        }
        if (ref < 1e-3) continue;  // the latency's silence at the start
        lowest = std::min(lowest, got);
        if (got < 0.5 * ref) ++low;
        // Deviation of the window peak in dB, with a floor that keeps log10 finite on silence. A
        // peak of 0.28 against 0.29 gives about 0.30 dB, over the 0.1 dB limit.
        off = std::max(off, std::fabs(20.0 * std::log10(std::max(got, 1e-30) / ref)));
      }
    // The report adds the lowest window peak and the number of windows below half the reference,
    // which separates a small level change from a dropout.
    if (off > 0.1)
      return Fail(d, j.what, " refused during render moves a 1 ms peak by ", Str(std::round(off * 100.0) / 100.0),
                  " dB; lowest 1 ms peak ", Str(lowest), ", ", low, " windows below half level");
    worst = std::max(worst, off);
  }
  if (judged == 0) {
    d = "the unit takes every probe as a state; nothing judged";
    return true;
  }
  d = std::to_string(judged) + " refused states during render; 1 ms peaks within " +
      Str(std::round(worst * 1000.0) / 1000.0) + " dB of the render without them";
  return true;
}

bool Validator::LatencyOnRateChange(std::string& d) {
  Unit u;
  if (!Fresh(u, d)) return false;
  ListenerLog log;
  // The listener gets a pointer to this local log and is removed before the successful return.
  if (AudioUnitAddPropertyListener(u.Instance(), kAudioUnitProperty_Latency, &CountingListener, &log) != noErr)
    return Fail(d, "a latency listener cannot be added");
  Float64 lat = -1;
  // Latency is answered only in the global scope here; an answer in the input scope fails.
  if (u.Get(kAudioUnitProperty_Latency, kAudioUnitScope_Input, 0, lat) == noErr)
    return Fail(d, "latency answered in the input scope");
  std::string notes;
  long prevSamples = -1;
  // The rates rise and fall in turn: 44.1, 96, 22.05, then 192 kHz.
  for (double rate : {44100.0, 96000.0, 22050.0, 192000.0}) {
    const int callsBefore = log.calls;
    if (u.SetSampleRate(rate) != noErr) return Fail(d, "sample rate ", rate, " refused");
    const double s = u.LatencySeconds();
    if (!std::isfinite(s) || s < 0) return Fail(d, "latency at ", rate, " Hz is ", s, " s");
    const double tail = u.TailSeconds();
    if (!std::isfinite(tail) || tail < 0) return Fail(d, "tail at ", rate, " Hz is ", tail, " s");
    // Latency must be a whole number of samples at each rate, within a relative 1e-6: 0.0029 s at
    // 44100 Hz is 127.89 samples and fails.
    const long samples = std::lround(s * rate);
    if (std::fabs(s * rate - static_cast<double>(samples)) > 1e-6 * std::max(1.0, s * rate))
      return Fail(d, "latency at ", rate, " Hz is not a whole number of samples (", s * rate, ")");
    // A sample count that differs from the previous rate needs at least one listener call during
    // this step; the first rate only sets the baseline.
    if (prevSamples >= 0 && samples != prevSamples && log.calls == callsBefore)
      return Fail(d, "latency changed from ", prevSamples, " to ", samples, " samples at ", rate,
                  " Hz without a call to the latency listener");
    // lastID keeps only the latest call, so this sees just the last property notified in the step.
    if (log.calls != callsBefore && log.lastID != kAudioUnitProperty_Latency)
      return Fail(d, "the latency listener was called for property ", log.lastID);
    notes += (notes.empty() ? "" : ", ") + std::to_string(samples) + " @ " + Str(rate / 1000.0) + " kHz";
    prevSamples = samples;
  }
  AudioUnitRemovePropertyListenerWithUserData(u.Instance(), kAudioUnitProperty_Latency, &CountingListener, &log);
  d = "latency samples " + notes + "; listener called " + std::to_string(log.calls) + " times";
  return true;
}

bool Validator::TrafficDuringRender(std::string& d) {
  // A host renders on its own thread while its main thread automates
  // parameters and reads properties; nothing may break or go non-finite.
  Rig rig;
  if (!rig.Open(mComponent, true, 44100.0, 512, d)) return false;
  Unit& u = rig.unit;
  const StreamLayout& l = rig.layout;
  Renderer& r = rig.renderer;
  const auto params = u.Parameters();
  Planar m, s;
  MakeInput(l, 512 * 8, m, s);
  // Shared between the threads: stop ends the render loop, renders counts whole 4096-frame passes,
  // and failed lets the main loop stop early.
  std::atomic<bool> stop{false};
  std::atomic<int> renders{0};
  std::atomic<OSStatus> renderError{noErr};
  std::atomic<bool> failed{false};
  std::string dirty;  // read only after the join
  std::thread audio([&] {
    Planar o;
    while (!stop.load()) {
      // Each pass renders 8 blocks of 512 and checks the whole pass for NaN, Inf and denormals.
      const OSStatus rc = RenderAll(r, m, s, o, 512);
      if (rc != noErr) {
        renderError = rc;
        failed = true;
        break;
      }
      std::string why;
      if (!CheckClean(o, "render during parameter changes", why)) {
        dirty = why;
        failed = true;
        break;
      }
      renders.fetch_add(1);
    }
  });
  uint32_t seed = 7;
  int changes = 0;
  const HangGuard guard;
  bool hung = false;
  // Runs until 50 passes, 400 blocks, have finished. hung is assigned only while renders are below
  // 50, so it ends true only when the deadline stops the loop; a break on failure leaves it false.
  while (renders.load() < 50 && !(hung = guard.Expired())) {
    for (const auto& p : params) {
      seed = seed * 1664525u + 1013904223u;
      // seed >> 8 keeps 24 bits, so dividing by 2^24 gives a fraction in [0, 1); the top value
      // 16777215 gives just under 1. Indexed values are rounded onto their grid.
      float v = p.minValue + static_cast<float>(seed >> 8) / 16777216.0f * (p.maxValue - p.minValue);
      if (Indexed(p)) v = std::round(v);
      u.SetParameter(p.id, v);
      float back = 0;
      u.GetParameter(p.id, back);
      ++changes;
    }
    Float64 lat = 0;
    u.Get(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, lat);
    // changes grows by the parameter count each pass, so the class info is copied when that total
    // hits a multiple of 64; with no parameters it stays 0 and the copy runs on every pass.
    if (changes % 64 == 0) {
      CFTypeRef info = nullptr;
      if (u.CopyClassInfo(info) == noErr && info) CFRelease(info);
    }
    if (failed.load()) break;
  }
  // The join makes `dirty` and the atomics final before they are read. A render failure is
  // reported first, then a dirty render, then a hang.
  stop = true;
  audio.join();
  if (renderError.load() != noErr)
    return Fail(d, "render failed during parameter changes: ", ResultText(renderError.load()));
  if (!dirty.empty()) return Fail(d, dirty);
  if (hung)
    return Fail(d, "the render thread finished ", renders.load(), " of 50 renders in ", HangGuard::kSeconds,
                " s (hung?)");
  d = std::to_string(renders.load() * 8) + " blocks rendered during " + std::to_string(changes) + " parameter changes";
  return true;
}

bool Validator::RefusalsChangeNothing(std::string& d) {
  // Probes a host makes and the unit refuses (a format it cannot take, a
  // source whose output does not exist) leave every bus as it was: the
  // audio goes on as from an instance nobody probed.
  Rig plain, probed;
  // Both rigs open with the same arguments: plain renders the reference, and probed gets the
  // refused requests. source is a separate third instance, named by the connection request.
  if (!plain.Open(mComponent, true, 44100.0, 512, d) || !probed.Open(mComponent, true, 44100.0, 512, d)) return false;
  const StreamLayout& l = probed.layout;
  Unit& u = probed.unit;
  Unit source;
  if (!Fresh(source, d)) return false;
  Planar m, s, expected, o;
  MakeInput(l, 512 * 12, m, s, 13);
  if (RenderAll(plain.renderer, m, s, expected, 512) != noErr) return Fail(d, "render of the reference fails");

  AudioStreamBasicDescription f64 = FloatFormat(44100.0, 2);
  f64.mBitsPerChannel = 64;
  f64.mBytesPerFrame = f64.mBytesPerPacket = 8;
  AudioStreamBasicDescription int16 = FloatFormat(44100.0, 2);
  int16.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
  int16.mBitsPerChannel = 16;
  int16.mBytesPerFrame = int16.mBytesPerPacket = 2;
  const struct {
    const char* what;
    AudioStreamBasicDescription format;
  } formats[] = {{"64-bit float", f64}, {"16-bit integer", int16}, {"5 channels", FloatFormat(44100.0, 5)}};
  // Main input, main output and, with a side-chain, input bus 1.
  std::vector<std::pair<AudioUnitScope, UInt32>> buses = {{kAudioUnitScope_Input, 0}, {kAudioUnitScope_Output, 0}};
  if (l.sidechainChannels > 0) buses.emplace_back(kAudioUnitScope_Input, 1);
  std::string problem;
  // Runs once, after block index 3, while no problem has been found. An accepted format is
  // recorded, but the remaining formats are still tried.
  auto probe = [&](size_t block) {
    if (block != 3 || !problem.empty()) return;
    for (const auto& [scope, bus] : buses) {
      const std::string where = (scope == kAudioUnitScope_Input ? "input " : "output ") + std::to_string(bus);
      AudioStreamBasicDescription before{}, after{};
      u.GetStreamFormat(scope, bus, before);
      for (const auto& f : formats)
        if (u.Set(kAudioUnitProperty_StreamFormat, scope, bus, f.format) == noErr)
          problem = where + ": a " + std::string(f.what) + " format is accepted";
      u.GetStreamFormat(scope, bus, after);
      // Only the channel count is compared before and after, and only when no format was accepted.
      if (problem.empty() && after.mChannelsPerFrame != before.mChannelsPerFrame)
        problem = where + ": refused formats leave " + std::to_string(after.mChannelsPerFrame) + " channels, not " +
                  std::to_string(before.mChannelsPerFrame);
    }
    // A connection from an output the source does not have.
    const AudioUnitConnection missing{source.Instance(), 7, 0};
    // Source output 7 into destination input 0, set on the probed instance's input bus 0.
    if (u.Set(kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, missing) == noErr)
      problem = "a connection from a source's missing output 7 is accepted";
  };
  const OSStatus rc = RenderAll(probed.renderer, m, s, o, 512, probe);
  // A recorded problem is reported before the render status, and exact equality of output comes
  // last.
  if (!problem.empty()) return Fail(d, problem);
  if (rc != noErr) return Fail(d, "render after refused requests: ", ResultText(rc));
  if (o != expected) return Fail(d, "refused formats and connection change the output (", FirstDifference(o, expected), ")");
  d = std::to_string(buses.size()) + " buses probed with 64-bit, 16-bit integer and 5-channel formats, and a missing "
      "source output; output unchanged";
  return true;
}

bool Validator::BlockSizeWhileInitialized(std::string& d) {
  // Hosts size the unit's buffers before they initialize it; a request
  // while it renders must not reach buffers a render is using.
  Rig rig;
  if (!rig.Open(mComponent, false, 44100.0, 512, d)) return false;
  Unit& u = rig.unit;
  Renderer& r = rig.renderer;
  Planar m, s;
  // Each render pass is 4 blocks of 512, so the summary's block count is passes times 4.
  MakeInput(rig.layout, 512 * 4, m, s);
  std::atomic<bool> stop{false};
  std::atomic<int> renders{0};
  std::atomic<OSStatus> renderError{noErr};
  std::thread audio([&] {
    Planar o;
    while (!stop.load()) {
      const OSStatus rc = RenderAll(r, m, s, o, 512);
      if (rc != noErr) {
        renderError = rc;
        break;
      }
      renders.fetch_add(1);
    }
  });
  std::string problem;
  const HangGuard guard;
  bool hung = false;
  while (renders.load() < 20 && renderError.load() == noErr && problem.empty() && !(hung = guard.Expired())) {
    // While the render thread runs, 1024, 4096 and 256 must each answer Initialized exactly. For
    // 0, any error is accepted and only a success fails.
    for (UInt32 frames : {1024u, 4096u, 256u, 0u}) {
      const OSStatus rc = u.SetMaxFrames(frames);
      const OSStatus want = frames == 0 ? kAudioUnitErr_InvalidPropertyValue : kAudioUnitErr_Initialized;
      if (rc != want && (frames != 0 || rc == noErr))
        problem = "MaximumFramesPerSlice " + std::to_string(frames) + " while initialized and rendering answers " +
                  ResultText(rc) + ", not " + ResultText(want);
    }
  }
  stop = true;
  audio.join();
  if (!problem.empty()) return Fail(d, problem);
  if (renderError.load() != noErr) return Fail(d, "render during the requests: ", ResultText(renderError.load()));
  if (hung)
    return Fail(d, "the render thread finished ", renders.load(), " of 20 renders in ", HangGuard::kSeconds,
                " s (hung?)");
  // After the refusals the limit must still read 512.
  if (u.MaxFrames() != 512) return Fail(d, "MaximumFramesPerSlice reads ", u.MaxFrames(), " after refusals, not 512");
  u.Uninitialize();
  // Once uninitialized, 0 must still be refused, while 1024 must be taken and survive a new
  // Initialize.
  if (u.SetMaxFrames(0) == noErr) return Fail(d, "MaximumFramesPerSlice 0 is accepted");
  OSStatus rc = u.SetMaxFrames(1024);
  if (rc != noErr) return Fail(d, "MaximumFramesPerSlice 1024 while uninitialized: ", ResultText(rc));
  if ((rc = u.Initialize()) != noErr) return Fail(d, "initialize after the change: ", ResultText(rc));
  if (u.MaxFrames() != 1024) return Fail(d, "MaximumFramesPerSlice reads ", u.MaxFrames(), " after setting 1024");
  d = "refused while initialized (" + std::to_string(renders.load() * 4) + " blocks rendered meanwhile) and 0 "
      "refused; taken while uninitialized";
  return true;
}

bool Validator::ResetAndBypassDuringRender(std::string& d) {
  // A host resets and bypasses from its main thread while its render
  // thread runs. With the input driven hard into a limiter (where the unit
  // has one) nothing may leave louder than the unit gives with the same
  // calls made between renders, or full scale where that is higher.
  Rig rig;
  if (!rig.Open(mComponent, false, 44100.0, 512, d)) return false;
  Unit& u = rig.unit;
  Renderer& r = rig.renderer;
  std::string driven;
  // Parameters with exactly these names are driven where they exist: input gain to 24 or to its
  // maximum if lower, and the limiter type to the value of the text RMS. The summary lists what
  // was set.
  for (const auto& p : u.Parameters()) {
    float v = 0;
    if (p.name == "IN - Gain" && u.SetParameter(p.id, std::min(24.0f, p.maxValue)) == noErr) driven += " input +24 dB";
    if (p.name == "LIM - Type" && u.ValueFromText(p.id, "RMS", v) && u.SetParameter(p.id, v) == noErr)
      driven += ", RMS limiter";
  }
  Planar m, s, o;
  MakeInput(rig.layout, 512 * 8, m, s, 21);
  // Keeps the highest peak seen and adds non-finite samples to a running count across calls.
  auto peakOf = [](const Planar& out, double& peak, int64_t& bad) {
    const auto lv = signals::Measure(out);
    peak = std::max(peak, lv.peak);
    bad += lv.nonFinite;
  };
  const UInt32 on = 1, off = 0;
  // Call k cycles through four actions: reset, bypass on, bypass on when k % 8 is 2 and off
  // otherwise, then bypass off.
  auto hostCalls = [&](int k) {
    if (k % 4 == 0) u.Reset();
    if (k % 4 == 1) u.Set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, on);
    if (k % 4 == 2) u.Set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, (k % 8 == 2) ? on : off);
    if (k % 4 == 3) u.Set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, off);
  };
  // The same calls between renders: what the unit gives at most.
  double serial = 0;
  // Collects non-finite counts from the serial passes and from the threaded renders; it is read
  // only after the join.
  int64_t bad = 0;
  for (int pass = 0; pass < 4; ++pass) {
    // Passing block index plus pass shifts the cycle by one per pass, so over four passes each
    // block sees each of the four actions.
    const OSStatus rc = RenderAll(r, m, s, o, 512, [&](size_t block) { hostCalls(static_cast<int>(block) + pass); });
    if (rc != noErr) return Fail(d, "render with calls between blocks: ", ResultText(rc));
    peakOf(o, serial, bad);
  }
  // The limit is the serial peak, or full scale when that is higher, so a serial peak of 0.8 gives
  // 1.0.
  const double bound = std::max(serial, 1.0);

  std::atomic<bool> stop{false};
  std::atomic<int> renders{0};
  std::atomic<OSStatus> renderError{noErr};
  double peak = 0;  // read only after the join
  std::thread audio([&] {
    Planar out;
    while (!stop.load()) {
      const OSStatus rc = RenderAll(r, m, s, out, 512);
      if (rc != noErr) {
        renderError = rc;
        break;
      }
      peakOf(out, peak, bad);
      renders.fetch_add(1);
    }
  });
  int calls = 0;
  const HangGuard guard;
  bool hung = false;
  while (renders.load() < 400 && renderError.load() == noErr && !(hung = guard.Expired())) hostCalls(calls++);
  // The host-call loop stops at 400 passes, 3200 blocks, at a render error or at the deadline;
  // bypass is turned off again after the join.
  stop = true;
  audio.join();
  u.Set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, off);
  if (renderError.load() != noErr) return Fail(d, "render during resets and bypass: ", ResultText(renderError.load()));
  if (hung)
    return Fail(d, "the render thread finished ", renders.load(), " of 400 renders in ", HangGuard::kSeconds,
                " s (hung?)");
  if (bad > 0) return Fail(d, bad, " NaN or Inf output samples");
  // Converts to dBFS rounded to a tenth, e.g. 0.5 gives -6.0.
  auto dB = [](double v) { return Str(std::round(200.0 * std::log10(std::max(v, 1e-30))) / 10.0); };
  // A relative margin of 1e-6 keeps equal peaks that differ only by rounding from failing.
  if (peak > bound * (1.0 + 1e-6))
    return Fail(d, "a sample at ", dB(peak), " dBFS with resets and bypass from another thread (", dB(serial),
                " dBFS with them between renders)");
  d = std::to_string(calls) + " resets and bypass changes during " + std::to_string(renders.load() * 8) +
      " blocks" + driven + "; peak " + dB(peak) + " dBFS";
  return true;
}

std::vector<CheckResult> Validator::Run(std::ostream* out) {
  CheckRunner run(out);
  struct Entry {
    const char* name;
    bool (Validator::*fn)(std::string&);
  };
  // The checks run, print and return in this table's order, each under its name.
  const Entry checks[] = {
      {"open and close", &Validator::OpenClose},
      {"component selectors and fast dispatch", &Validator::Selectors},
      {"property table", &Validator::PropertyTable},
      {"channel configurations", &Validator::ChannelConfigurations},
      {"stream formats", &Validator::StreamFormats},
      {"parameter info", &Validator::ParameterInfoSanity},
      {"parameters at min, max and default", &Validator::ParameterReadBack},
      {"value to text to value", &Validator::ValueTexts},
      {"scheduled parameter events", &Validator::ScheduledEvents},
      {"sample rates and block sizes", &Validator::RatesAndBlockSizes},
      {"frame count limits", &Validator::FrameCountLimits},
      {"no NaN, Inf or denormal output", &Validator::FiniteOutput},
      {"silence after the tail", &Validator::SilenceAfterTail},
      {"render paths agree", &Validator::RenderPaths},
      {"render notifications", &Validator::RenderNotifications},
      {"bypass passes the input through", &Validator::Bypass},
      {"class info round trip", &Validator::ClassInfoRoundTrip},
      {"malformed class info refused", &Validator::ClassInfoRefusals},
      {"a refused class info during render changes nothing", &Validator::RefusedStateDuringRender},
      {"latency on a rate change", &Validator::LatencyOnRateChange},
      {"parameter and property traffic during render", &Validator::TrafficDuringRender},
      {"refused formats and connections change nothing", &Validator::RefusalsChangeNothing},
      {"MaximumFramesPerSlice only while uninitialized", &Validator::BlockSizeWhileInitialized},
      {"reset and bypass from another thread during render", &Validator::ResetAndBypassDuringRender},
      {"editor opened and closed", &Validator::EditorOpenClose},
      {"editor opened and closed while rendering", &Validator::EditorWhileRendering},
      {"host parameter changes show on the open editor", &Validator::EditorShowsHostChanges},
      {"unit closed with its editor open", &Validator::EditorClosedWithUnit},
  };
  // Each entry calls its member on this validator through the member pointer.
  for (const auto& c : checks) run.Run(c.name, [&](std::string& d) { return (this->*c.fn)(d); });
  return run.Results();
}

int ValidateCommand(const std::string& bundle, std::ostream& out, std::ostream& err) {
  Component c = nullptr;
  std::string error;
  // A bundle that does not load ends the command here with kExitBadBundle, before any check runs.
  if (!LoadBundle(bundle, c, error)) {
    err << "kzhost: " << error << "\n";
    return kExitBadBundle;
  }
  ComponentDescription desc{};
  CFStringRef name = nullptr;
  // The name comes back as a CF string owned here; it is printed and then released, and a missing
  // name is not released.
  GetComponentInfo(c, &desc, &name, nullptr, nullptr);
  out << "validating " << ToStdString(name) << " (" << bundle << ")\n";
  if (name) CFRelease(name);
  // The identifier check runs on its own runner, and its result is put first in the combined list.
  CheckRunner identity(&out);
  identity.Run("identifiers match Info.txt", [&](std::string& d) { return CheckBundleIdentifiers(bundle, c, d); });
  Validator v(c);
  auto results = v.Run(&out);
  results.insert(results.begin(), identity.Results().begin(), identity.Results().end());
  // The summary counts failures across both runners, and any failure gives kExitFailed.
  const auto failed = std::count_if(results.begin(), results.end(), [](const auto& r) { return !r.passed; });
  out << (failed ? "FAILED: " : "PASSED: ") << results.size() - static_cast<size_t>(failed) << " of "
      << results.size() << " checks passed\n";
  return failed ? kExitFailed : kExitOk;
}

}  // namespace kzhost
