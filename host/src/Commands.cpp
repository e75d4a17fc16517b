/*
 * Implements the info and render commands, plus the parameter lookup and value parsing that --set
 * and --at share. Info opens the unit and prints its identity, buses, channel configurations,
 * latency, tail, factory presets and parameters. Render checks every path and input file before
 * the plug-in loads, then plans channel counts against the unit's configurations and configures a
 * Renderer. It restores state, preset and settings in that order, then streams the input block by
 * block into a partial file that replaces the output only once complete. Timed changes are applied
 * at block starts, and the first latency frames are dropped so the output lines up with the input.
 */
#include "kzhost/Commands.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <ostream>
#include <sstream>
#include <system_error>

#include "kzhost/AudioFile.h"
#include "kzhost/ClassInfo.h"
#include "kzhost/OutputFile.h"
#include "kzhost/PresetThroughEditor.h"
#include "kzhost/Renderer.h"
#include "kzhost/Signals.h"

namespace kzhost {
namespace {

// Lowercases byte by byte; the cast to unsigned char keeps std::tolower defined for bytes above
// 127.
std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// %g keeps at most six significant digits and switches to an exponent for very large or small
// values, so 48000 prints as "48000" and 1e-7 as "1e-07".
std::string Num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// A number as a person writes it: no exponent, at most `decimals` places,
// no trailing zeros ("48000", "0.73").
std::string Plain(double v, int decimals) {
  // Infinities and NaN bypass the trimming and get Num's text.
  if (!std::isfinite(v)) return Num(v);
  // %f of the largest double prints 309 digits before the point, so 400 bytes hold it with a few
  // decimals.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string s = buf;
  // Trimming only after a point keeps the zeros of a whole number: Plain(2.0, 2) goes "2.00",
  // "2.", "2", while Plain(48000, 0) stays "48000".
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // A small negative such as -0.001 at 2 decimals prints "-0.00", which the trim leaves as "-0".
  return s == "-0" ? "0" : s;
}

std::string Db(double v) {
  // Zero, negatives and NaN all land here, since every comparison with NaN is false.
  if (!(v > 0)) return "-inf dBFS";
  char buf[64];
  // Amplitude to decibels: 0.5 gives 20·log10(0.5) = -6.02 dBFS.
  std::snprintf(buf, sizeof buf, "%.2f dBFS", 20.0 * std::log10(v));
  // A 24-bit file's highest step is a millionth of a dB below full scale.
  return std::string(buf) == "-0.00 dBFS" ? "0.00 dBFS" : buf;
}

// The unit's text in the info listing; a custom unit shows its own name when it has one, and
// unlisted units show their numeric code.
std::string UnitLabel(const ParamInfo& p) {
  switch (p.unit) {
    case kAudioUnitParameterUnit_Boolean: return "boolean";
    case kAudioUnitParameterUnit_Indexed: return "indexed";
    case kAudioUnitParameterUnit_CustomUnit: return p.unitName.empty() ? "custom" : p.unitName;
    case kAudioUnitParameterUnit_Generic: return "generic";
    default: return "unit " + std::to_string(p.unit);
  }
}

// Opens the bundle's unit; prints the reason on failure.
bool OpenUnit(const std::string& bundle, Unit& unit, std::ostream& err) {
  Component c = nullptr;
  std::string error;
  // Open runs only after the bundle loaded; `error` holds the message of whichever step failed.
  if (!LoadBundle(bundle, c, error) || !unit.Open(c, error)) {
    err << "kzhost: " << error << "\n";
    return false;
  }
  return true;
}

}  // namespace

// Most significant byte first, so the four characters read in their written order; unprintable
// bytes become '?'.
std::string FourCC(UInt32 code) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char ch = static_cast<char>((code >> shift) & 0xFF);
    s += std::isprint(static_cast<unsigned char>(ch)) ? ch : '?';
  }
  return s;
}

// An exact match wins even when other names differ only by case. The returned pointer points into
// `params` and is valid only while that vector lives.
const ParamInfo* FindParameter(const std::vector<ParamInfo>& params, const std::string& name) {
  for (const auto& p : params)
    if (p.name == name) return &p;
  // Case-insensitive fallback: asking for "gain" when both "Gain" and "GAIN" exist finds two
  // matches and returns nullptr.
  const std::string low = Lower(name);
  const ParamInfo* found = nullptr;
  for (const auto& p : params) {
    if (Lower(p.name) == low) {
      if (found) return nullptr;  // ambiguous without exact letter case
      found = &p;
    }
  }
  return found;
}

namespace {

// Plain decimal notation only: "0x10" or " 5" are typing slips, not numbers.
bool IsDecimalNumber(const std::string& t) {
  // Accepts "5", "-.5", "5." and "1e3"; rejects ".", "e3", "1e" and any leading or trailing space.
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  size_t digits = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  }
  // Digits on either side of the point count, so a lone sign or a lone point is not a number.
  if (digits == 0) return false;
  // An exponent needs at least one digit after its optional sign.
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t exp = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++exp;
    if (exp == 0) return false;
  }
  return i == t.size();
}

bool IsNonFiniteWord(const std::string& t) {
  std::string w = Lower(t);
  // One leading sign is stripped, so "-inf", "+NaN" and "Infinity" all match.
  if (!w.empty() && (w[0] == '+' || w[0] == '-')) w.erase(0, 1);
  return w == "nan" || w == "inf" || w == "infinity";
}

bool LooksHexadecimal(const std::string& t) {
  size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
  // A "0x" prefix after an optional sign; "0x" alone counts too.
  return t.size() > i + 1 && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X');
}

// Booleans and indexed parameters take whole numbers only; the others
// publish no step to a host.
bool HasWholeSteps(const ParamInfo& p) {
  return p.unit == kAudioUnitParameterUnit_Boolean || p.unit == kAudioUnitParameterUnit_Indexed;
}

}  // namespace

// Checks run from most specific to least: empty, non-finite word, hexadecimal, decimal number, the
// parameter's own texts, then the unit's text conversion. On success `value` holds the parameter
// value; on failure only `error` is set.
bool ResolveValue(const Unit& unit, const ParamInfo& param, const std::string& text, float& value,
                  std::string& error) {
  const std::string quoted = Quoted(param.name);
  if (text.empty()) {
    error = "no value given for " + quoted + " (--set \"" + param.name + "=VALUE\")";
    return false;
  }
  // IsDecimalNumber rejects these words too, so without this check they would fall through to the
  // display-text lookup and get a vaguer message.
  if (IsNonFiniteWord(text)) {
    error = "value " + Quoted(text) + " of " + quoted + " is not a finite number";
    return false;
  }
  if (LooksHexadecimal(text)) {
    error = "value " + Quoted(text) + " of " + quoted + " is not a decimal number";
    return false;
  }
  if (IsDecimalNumber(text)) {
    // The C locale's strtod: the command line's numbers always use a point.
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double number = 0;
    in >> number;
    // The range test runs on the double, before narrowing to float: "1.5" on [0, 1] fails here.
    if (in.fail() || !std::isfinite(number) || number < param.minValue || number > param.maxValue) {
      error = "value " + Quoted(text) + " of " + quoted + " is out of range [" + Num(param.minValue) + ", " +
              Num(param.maxValue) + "]";
      return false;
    }
    // A tolerance of 1e-6 lets "2.0000001" round to step 2, while "2.5" is refused.
    if (HasWholeSteps(param)) {
      const double step = std::round(number);
      if (std::fabs(number - step) > 1e-6) {
        error = "value " + Quoted(text) + " of " + quoted + " is not one of its steps (whole numbers from " +
                Num(param.minValue) + " to " + Num(param.maxValue) + ")";
        return false;
      }
      number = step;
    }
    value = static_cast<float>(number);
    return true;
  }
  // A display text: the parameter's own list first (exact, then ignoring
  // case), then whatever the unit maps through ParameterValueFromString.
  const auto& vs = param.valueStrings;
  // Text i stands for minValue + i: with minimum 0 and texts Off, On, "On" resolves to 1. The
  // exact pass runs first, so texts differing only in case still resolve to the exact one.
  for (size_t i = 0; i < vs.size(); ++i)
    if (vs[i] == text) {
      value = param.minValue + static_cast<float>(i);
      return true;
    }
  for (size_t i = 0; i < vs.size(); ++i)
    if (Lower(vs[i]) == Lower(text)) {
      value = param.minValue + static_cast<float>(i);
      return true;
    }
  float v = 0;
  // The unit's own conversion must give a finite, in-range value; for stepped parameters it must
  // be exactly whole, with no tolerance.
  if (unit.ValueFromText(param.id, text, v) && std::isfinite(v) && v >= param.minValue && v <= param.maxValue &&
      (!HasWholeSteps(param) || v == std::round(v))) {
    value = v;
    return true;
  }
  // Lists the parameter's texts so the message shows what it accepts.
  error = "value " + Quoted(text) + " of " + quoted + " is neither a number nor one of its texts";
  if (!vs.empty()) {
    error += " (";
    for (size_t i = 0; i < vs.size(); ++i) error += (i ? ", " : "") + vs[i];
    error += ")";
  }
  return false;
}

namespace {

// The parameter a setting names and its value; false with a message (exit
// code 5) for an unknown name or a value the parameter does not take.
bool ResolveSetting(const Unit& unit, const std::vector<ParamInfo>& params, const ParamSetting& s,
                    const ParamInfo*& param, float& value, std::string& error) {
  // An unknown name is reported before any value parsing.
  param = FindParameter(params, s.name);
  if (!param) {
    error = "unknown parameter " + Quoted(s.name) + " (kzhost info lists them)";
    return false;
  }
  return ResolveValue(unit, *param, s.value, value, error);
}

}  // namespace

// Settings are resolved and set one by one in the given order. The first failure stops the loop,
// and the settings before it stay applied. A value or name the parameter does not take sets
// kExitBadParameter, while the unit refusing a resolved value sets kExitFailed.
bool ApplySettings(Unit& unit, const std::vector<ParamSetting>& settings, std::string& error, int& exitCode) {
  if (settings.empty()) return true;
  // The parameter list is fetched once, only when there is something to set.
  const auto params = unit.Parameters();
  for (const auto& s : settings) {
    const ParamInfo* p = nullptr;
    float v = 0;
    if (!ResolveSetting(unit, params, s, p, v, error)) {
      exitCode = kExitBadParameter;
      return false;
    }
    const OSStatus rc = unit.SetParameter(p->id, v);
    if (rc != noErr) {
      error = "the plug-in refuses \"" + p->name + "\" = " + Quoted(s.value) + ": " + ResultText(rc);
      exitCode = kExitFailed;
      return false;
    }
  }
  return true;
}

int InfoCommand(const std::string& bundle, std::ostream& out, std::ostream& err) {
  Unit unit;
  if (!OpenUnit(bundle, unit, err)) return kExitBadBundle;
  ComponentDescription d{};
  CFStringRef name = nullptr;
  // The name comes back as a copy, released right after it is printed.
  GetComponentInfo(unit.GetComponent(), &d, &name, nullptr, nullptr);
  out << "Bundle:        " << bundle << "\n";
  out << "Name:          " << ToStdString(name) << "\n";
  if (name) CFRelease(name);
  out << "Component:     type '" << FourCC(d.componentType) << "' subtype '" << FourCC(d.componentSubType)
      << "' manufacturer '" << FourCC(d.componentManufacturer) << "'\n";
  // Packed version: major in the top 16 bits, minor and bugfix in the next two bytes, so
  // 0x00010203 prints "1.2.3 (0x10203)".
  const auto version = static_cast<UInt32>(CallComponentVersion(unit.Instance()));
  char vbuf[64];
  std::snprintf(vbuf, sizeof vbuf, "%u.%u.%u (0x%X)", version >> 16, (version >> 8) & 0xFF, version & 0xFF,
                version);
  out << "Version:       " << vbuf << "\n";
  out << "Buses:         " << unit.BusCount(kAudioUnitScope_Input) << " in, "
      << unit.BusCount(kAudioUnitScope_Output) << " out\n";
  out << "Channels:      " << ConfigsText(unit.ChannelConfigs()) << " (inputs-outputs)\n";
  const double rate = unit.SampleRate();
  const double lat = unit.LatencySeconds();
  const double tail = unit.TailSeconds();
  // Latency in seconds to samples at the unit's rate: 0.005 s at 48000 Hz is 240 samples (5 ms).
  out << "Latency:       " << Plain(std::round(lat * rate), 0) << " samples (" << Plain(lat * 1000.0, 2)
      << " ms) at " << Plain(rate, 2) << " Hz\n";
  out << "Tail:          " << Plain(tail * 1000.0, 2) << " ms\n";
  out << "Max frames:    " << unit.MaxFrames() << "\n";
  CFArrayRef presets = nullptr;
  // The preset line appears only when the property reads without error and yields an array, which
  // is released afterwards; null entries are skipped.
  if (unit.Get(kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0, presets) == noErr && presets) {
    out << "Presets:      ";
    for (CFIndex i = 0; i < CFArrayGetCount(presets); ++i) {
      const auto* p = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(presets, i));
      if (p) out << " " << p->presetNumber << "=\"" << ToStdString(p->presetName) << "\"";
    }
    out << "\n";
    CFRelease(presets);
  }
  const auto params = unit.Parameters();
  out << "Parameters:    " << params.size() << "\n";
  for (const auto& p : params) {
    // The value stays 0 unless GetParameter fills it in.
    float value = 0;
    unit.GetParameter(p.id, value);
    out << "  " << p.id << "  \"" << p.name << "\"  [" << Num(p.minValue) << " .. " << Num(p.maxValue)
        << "]  default " << Num(p.defaultValue) << "  value " << Num(value) << "  " << UnitLabel(p) << "\n";
    if (!p.valueStrings.empty()) {
      out << "      texts:";
      for (size_t i = 0; i < p.valueStrings.size(); ++i)
        out << (i ? ", " : " ") << Num(p.minValue + static_cast<double>(i)) << "=\"" << p.valueStrings[i] << "\"";
      out << "\n";
    }
  }
  return kExitOk;
}

namespace {

// The channel counts chosen for the unit's buses and output; outputs stays -1 until a planner
// fills the plan in.
struct InputPlan {
  int mainHost = 0;  // channels the unit gets on its main bus
  int sideHost = 0;  // and on its side-chain bus
  int outputs = -1;
};

// The paths a render reads and writes must name different files: writing one
// over another would destroy it. A state restored and saved again to the
// same file is an update, not a clash.
bool CheckDistinctFiles(const RenderOptions& opt, std::string& error) {
  // Each role holds a reference to a path inside `opt`, so the stateIn/stateOut exemption compares
  // addresses, not text.
  struct Role {
    const char* what;
    const std::string& path;
    bool written;
  };
  const Role roles[] = {{"input", opt.input, false},
                        {"side-chain", opt.sidechain, false},
                        {"state", opt.stateIn, false},
                        {"preset", opt.preset, false},
                        {"output", opt.output, true},
                        {"saved state", opt.stateOut, true}};
  for (size_t i = 0; i < std::size(roles); ++i)
    for (size_t j = i + 1; j < std::size(roles); ++j) {
      const Role& a = roles[i];
      const Role& b = roles[j];
      // Only pairs with at least one written file can clash; two inputs may be the same file.
      if (a.path.empty() || b.path.empty() || !(a.written || b.written)) continue;
      // stateIn comes before stateOut in the table, so this one ordered test covers the pair.
      if (&a.path == &opt.stateIn && &b.path == &opt.stateOut) continue;
      if (SameFile(a.path, b.path)) {
        error = std::string("the ") + a.what + " " + a.path + " and the " + b.what + " " + b.path +
                " are the same file; nothing was written";
        return false;
      }
    }
  return true;
}

// Matches the files' channel counts to the unit's configurations; a mono
// file feeds both channels of a stereo bus when the unit has no mono layout.
bool PlanChannels(const std::vector<ChannelConfig>& configs, int inBuses, int mainFile, int sideFile,
                  InputPlan& plan, std::string& error) {
  // The main bus takes the first two inputs of the widest configuration and the side-chain up to
  // two more. With configurations 1-1 and 4-2, maxIn is 4, mainCap 2 and sideCap 2; with only 2-2,
  // sideCap is 0.
  int maxIn = 0;
  for (const auto& c : configs) maxIn = std::max(maxIn, c.inputs);
  const int mainCap = std::min(2, maxIn);
  const int sideCap = std::min(2, std::max(0, maxIn - 2));
  if (mainFile > mainCap) {
    error = "input has " + std::to_string(mainFile) + " channels; the plug-in's main input takes at most " +
            std::to_string(mainCap) + " (configurations " + ConfigsText(configs) + ")";
    return false;
  }
  // A side-chain file needs both a second input bus and room for side channels in some
  // configuration.
  if (sideFile > 0 && (inBuses < 2 || sideCap == 0)) {
    error = "the plug-in has no side-chain input";
    return false;
  }
  if (sideFile > sideCap) {
    error = "side-chain has " + std::to_string(sideFile) + " channels; the plug-in's side-chain takes at most " +
            std::to_string(sideCap);
    return false;
  }
  // Each bus gets its file's own channel count, plus a second option of 2 when a mono file can be
  // duplicated onto a stereo bus; -1 marks an absent option.
  const int mainOptions[2] = {mainFile, mainFile == 1 && mainCap == 2 ? 2 : -1};
  const int sideOptions[2] = {sideFile, sideFile == 1 && sideCap == 2 ? 2 : -1};
  // Exact channel counts first; a plan whose output matches the main input
  // (stereo in, stereo out) wins over one that changes the channel count.
  bool found = false;
  for (int m : mainOptions) {
    if (m < 0) continue;
    for (int s : sideOptions) {
      if (s < 0) continue;
      // Output counts outside 1..2 are skipped.
      const int outs = ChooseOutputChannels(configs, m + s, m);
      if (outs < 1 || outs > 2) continue;
      // The first plan whose output count equals the main file's channel count returns at once;
      // otherwise the first workable plan found is kept.
      if (outs == mainFile) {
        plan = {m, s, outs};
        return true;
      }
      if (!found) plan = {m, s, outs};
      found = true;
    }
  }
  if (found) return true;
  error = "no channel configuration of the plug-in takes " + std::to_string(mainFile) + " main" +
          (sideFile ? " + " + std::to_string(sideFile) + " side-chain" : std::string()) +
          " channels (configurations " + ConfigsText(configs) + ")";
  return false;
}

// The layout asked for with --layout ("2-1"): one of the unit's
// configurations; its first two inputs are the main bus, the rest the
// side-chain. A mono file feeds both channels of a stereo bus.
// A layout the plug-in does not offer is a mistake on the command line
// (`usage`); files that do not fit an offered one are not.
bool PlanLayout(const std::vector<ChannelConfig>& configs, int inBuses, const std::string& text, int mainFile,
                int sideFile, InputPlan& plan, std::string& error, bool& usage) {
  // Errors count as command-line mistakes until the layout has parsed and matched a configuration;
  // after that they are file mismatches.
  int in = -1, out = -1;
  usage = true;
  if (!ParseLayout(text, in, out)) {
    error = "--layout wants INPUTS-OUTPUTS such as \"2-1\", got " + Quoted(text);
    return false;
  }
  bool listed = false;
  for (const auto& c : configs) listed = listed || (c.inputs == in && c.outputs == out);
  // Besides appearing in the list, the layout must have 1 to 4 inputs and 1 or 2 outputs.
  if (!listed || in < 1 || out < 1 || out > 2 || in > 4) {
    error = "layout " + text + " is not one of the plug-in's configurations (" + ConfigsText(configs) + ")";
    return false;
  }
  usage = false;
  // The first two inputs are main and the rest side-chain: "3-2" gives 2 main, 1 side.
  const int mainHost = std::min(in, 2), sideHost = in - mainHost;
  if (mainFile > mainHost) {
    error = "input has " + std::to_string(mainFile) + " channels; layout " + text + " takes " +
            std::to_string(mainHost) + " main channel" + (mainHost == 1 ? "" : "s");
    return false;
  }
  // Side-chain channels in the layout need a --sidechain file and a second input bus on the unit.
  if (sideHost > 0 && (sideFile == 0 || inBuses < 2)) {
    error = "layout " + text + " has " + std::to_string(sideHost) + " side-chain channel" +
            (sideHost == 1 ? "" : "s") + "; give them with --sidechain";
    return false;
  }
  if (sideFile > sideHost) {
    error = "side-chain has " + std::to_string(sideFile) + " channels; layout " + text + " takes " +
            std::to_string(sideHost);
    return false;
  }
  plan = {mainHost, sideHost, out};
  return true;
}

}  // namespace

// Failures return an exit code at the point they occur, so earlier steps' effects stay (settings
// applied, the unit opened), but the output is replaced only by the final Commit.
int RenderCommand(const RenderOptions& opt, std::ostream& out, std::ostream& err, bool interactive) {
  std::string error;
  if (!CheckDistinctFiles(opt, error)) {
    err << "kzhost: " << error << "\n";
    return kExitUsage;
  }
  // Files first: a typo in a path should not wait for the plug-in to load.
  WavReader in;
  if (!in.Open(opt.input, error)) {
    err << "kzhost: " << error << "\n";
    return kExitBadFile;
  }
  WavReader side;
  const bool hasSide = !opt.sidechain.empty();
  if (hasSide) {
    if (!side.Open(opt.sidechain, error)) {
      err << "kzhost: " << error << "\n";
      return kExitBadFile;
    }
    // The side-chain must share the input's sample rate; its length may differ.
    if (side.SampleRate() != in.SampleRate()) {
      err << "kzhost: " << opt.sidechain << ": sample rate " << Plain(side.SampleRate(), 2)
          << " Hz does not match " << opt.input << " (" << Plain(in.SampleRate(), 2) << " Hz)\n";
      return kExitBadFile;
    }
  }
  if (!opt.stateIn.empty()) {
    // The state file is parsed here only to reject it early, then released; it is loaded again
    // once the unit is configured.
    CFTypeRef probe = LoadClassInfoFile(opt.stateIn, error);
    if (!probe) {
      err << "kzhost: " << error << "\n";
      return kExitBadFile;
    }
    CFRelease(probe);
  }
  // Where the output and the saved state go, refused before any work when
  // writing there would harm something else.
  OutputTarget outTarget, stateTarget;
  // The saved-state target is resolved only when --save-state is given.
  if (!ResolveOutputTarget(opt.output, outTarget, error) ||
      (!opt.stateOut.empty() && !ResolveOutputTarget(opt.stateOut, stateTarget, error))) {
    err << "kzhost: " << error << "\n";
    return kExitBadFile;
  }

  Unit unit;
  if (!OpenUnit(opt.bundle, unit, err)) return kExitBadBundle;
  const auto configs = unit.ChannelConfigs();
  InputPlan plan;
  const int inBuses = unit.BusCount(kAudioUnitScope_Input), sideFile = hasSide ? side.Channels() : 0;
  bool usage = false;
  // Without --layout the channels are planned from the files; with it, the layout is checked
  // against them. A usage error goes through PrintUsageError and returns its code.
  if (opt.layout.empty() ? !PlanChannels(configs, inBuses, in.Channels(), sideFile, plan, error)
                         : !PlanLayout(configs, inBuses, opt.layout, in.Channels(), sideFile, plan, error, usage)) {
    if (usage) return PrintUsageError(err, error);
    err << "kzhost: " << error << "\n";
    return kExitBadFile;
  }
  StreamLayout layout;
  layout.sampleRate = in.SampleRate();
  layout.mainChannels = plan.mainHost;
  layout.sidechainChannels = plan.sideHost;
  layout.outputChannels = plan.outputs;
  layout.maxFrames = opt.blockSize;
  Renderer renderer(unit);
  renderer.SetSlowPath(opt.slowPath);
  // Configure runs before state, preset and settings so they apply to a unit already set to this
  // layout and rate.
  if (!renderer.Configure(layout, error)) {
    err << "kzhost: " << error << "\n";
    return kExitFailed;
  }
  // State, then preset, then --set: each later step overrides what the earlier one set.
  if (!opt.stateIn.empty()) {
    CFTypeRef info = LoadClassInfoFile(opt.stateIn, error);
    const OSStatus rc = info ? unit.SetClassInfo(info) : kAudioUnitErr_InvalidPropertyValue;
    if (info) CFRelease(info);
    if (rc != noErr) {
      err << "kzhost: " << opt.stateIn << ": the plug-in refuses this state (damaged, or not its own): "
          << ResultText(rc) << "\n";
      return kExitBadFile;
    }
  }
  if (!opt.preset.empty() && !OpenPresetThroughEditor(unit, opt.preset, error)) {
    err << "kzhost: " << opt.preset << ": " << error << "\n";
    return kExitBadFile;
  }
  int code = kExitOk;
  if (!ApplySettings(unit, opt.settings, error, code)) {
    err << "kzhost: " << error << "\n";
    return code;
  }

  // Settings made while rendering (--at), checked before any audio is
  // written and applied in time order (equal times in the order given).
  struct Change {
    // Seconds times the input rate: --at 1.5 at 48000 Hz is frame 72000.
    double frame;  // applied before the first block that starts at or after it
    const TimedSetting* what;
    AudioUnitParameterID id;
    float value;
  };
  std::vector<Change> changes;
  if (!opt.automation.empty()) {
    const auto params = unit.Parameters();
    for (const auto& t : opt.automation) {
      const ParamInfo* p = nullptr;
      float v = 0;
      // Every --at is resolved before the output file is created, so a bad name or value writes
      // nothing.
      if (!ResolveSetting(unit, params, t.setting, p, v, error)) {
        err << "kzhost: --at " << Plain(t.seconds, 6) << ": " << error << "\n";
        return kExitBadParameter;
      }
      changes.push_back({t.seconds * in.SampleRate(), &t, p->id, v});
    }
    // stable_sort keeps the given order for changes at the same frame.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const Change& a, const Change& b) { return a.frame < b.frame; });
  }
  size_t nextChange = 0;

  const double rate = in.SampleRate();
  const double latSeconds = unit.LatencySeconds();
  // Compensation applies only for a finite positive latency: 0.0029 s at 44100 Hz is 127.89,
  // rounded to 128 frames.
  const int64_t latency =
      opt.compensate && std::isfinite(latSeconds) && latSeconds > 0 ? std::llround(latSeconds * rate) : 0;
  // A streamed input's length is known only at its end: `total` is its
  // header's promise until then.
  int64_t total = in.Frames();

  // The render goes to a file beside the output, renamed over it only when
  // complete: a failed render never leaves a cut-off file or loses the old one.
  PartialFile partial(outTarget);
  WavWriter writer;
  // The writer writes into the partial file's path; opening the real output waits for Commit.
  if (!partial.Create(error) || !writer.Open(partial.Path(), plan.outputs, rate, opt.format, error)) {
    err << "kzhost: " << error << "\n";
    return kExitBadFile;
  }

  const auto block = static_cast<int64_t>(opt.blockSize);
  Planar mainBlock, sideBlock;
  // The output buffers hold a full block; each Render fills the first n frames.
  Planar outBlock(static_cast<size_t>(plan.outputs), std::vector<float>(static_cast<size_t>(block)));
  // The pointer arrays are refilled every block because Read may reallocate the planar buffers.
  std::vector<const float*> mainPtr(static_cast<size_t>(plan.mainHost)), sidePtr(static_cast<size_t>(plan.sideHost));
  std::vector<float*> outPtr(static_cast<size_t>(plan.outputs));
  for (int c = 0; c < plan.outputs; ++c) outPtr[static_cast<size_t>(c)] = outBlock[static_cast<size_t>(c)].data();

  // Rendering runs `latency` frames past the end of the input so that the
  // written output lines up with the input sample for sample.
  int64_t toRender = total + latency;
  int64_t rendered = 0, written = 0, fromFile = 0;
  // Counts of the plug-in's output; the levels are the file's (the writer's).
  signals::Levels levels;
  // Progress is shown only for inputs longer than 20 seconds.
  const bool showProgress = !opt.quiet && total > static_cast<int64_t>(rate * 20.0);
  int lastTenth = -1;
  while (rendered < toRender) {
    const int64_t n = std::min(block, toRender - rendered);
    const int64_t got = in.Read(mainBlock, n);
    fromFile += got;
    // A streamed input that ends early shrinks `total` to what was read; taking the max keeps the
    // current block inside the render.
    if (in.Streamed() && got < n && fromFile < total) {
      total = fromFile;
      toRender = std::max(rendered + n, total + latency);
    }
    if (hasSide) side.Read(sideBlock, n);
    for (int c = 0; c < plan.mainHost; ++c)
      mainPtr[static_cast<size_t>(c)] = mainBlock[static_cast<size_t>(std::min(c, in.Channels() - 1))].data();
    for (int c = 0; c < plan.sideHost; ++c)
      sidePtr[static_cast<size_t>(c)] = sideBlock[static_cast<size_t>(std::min(c, side.Channels() - 1))].data();
    // Changes apply only at block starts: at block size 512, a change at frame 100 is not due at
    // the first block (start 0) and takes effect at the second (start 512).
    for (; nextChange < changes.size() && changes[nextChange].frame <= static_cast<double>(rendered); ++nextChange) {
      const Change& c = changes[nextChange];
      const OSStatus set = unit.SetParameter(c.id, c.value);
      if (set != noErr) {
        err << "kzhost: the plug-in refuses \"" << c.what->setting.name << "\" = " << c.what->setting.value
            << " at " << Plain(c.what->seconds, 6) << " s: " << ResultText(set) << "\n";
        return kExitFailed;
      }
    }
    const OSStatus rc = renderer.Render(mainPtr.data(), hasSide ? sidePtr.data() : nullptr, outPtr.data(),
                                        static_cast<UInt32>(n));
    if (rc != noErr) {
      err << "kzhost: render failed at frame " << rendered << ": " << ResultText(rc) << "\n";
      return kExitFailed;
    }
    // Drop the first `latency` frames of output.
    const int64_t skip = std::clamp<int64_t>(latency - rendered, 0, n);
    // Keeping at most total - written frames stops the output at the input's length, leaving out
    // the extra latency frames rendered.
    const int64_t keep = std::min(n - skip, total - written);
    if (keep > 0) {
      for (int c = 0; c < plan.outputs; ++c)
        signals::CountUnusual(outBlock[static_cast<size_t>(c)].data() + skip, static_cast<size_t>(keep), levels);
      if (!writer.Write(outBlock, skip, keep, error)) {
        err << "kzhost: " << error << "\n";
        return kExitBadFile;
      }
      written += keep;
    }
    rendered += n;
    if (showProgress) {
      // Tenths run 0 to 10, and a line is printed only when the tenth changes; on a terminal "\r"
      // overwrites the same line.
      const int tenth = static_cast<int>(10 * rendered / std::max<int64_t>(toRender, 1));
      if (tenth != lastTenth) {
        lastTenth = tenth;
        err << (interactive ? "\r" : "") << "kzhost: rendering " << tenth * 10 << "%" << (interactive ? "" : "\n");
        err.flush();
      }
    }
  }
  if (showProgress && interactive) err << "\n";
  // Close must succeed before Commit puts the file in place; on failure the partial file is not
  // committed.
  if (!writer.Close(error) || !partial.Commit(error)) {
    err << "kzhost: " << error << "\n";
    return kExitBadFile;
  }
  if (in.PromisedFrames() > total)
    err << "kzhost: warning: " << opt.input << " is shorter than its header says: it promises "
        << in.PromisedFrames() << " frames, " << total << " were read\n";
  if (hasSide && side.PromisedFrames() > side.Frames())
    err << "kzhost: warning: " << opt.sidechain << " is shorter than its header says: it promises "
        << side.PromisedFrames() << " frames, " << side.Frames() << " were read\n";
  if (writer.Clipped() > 0) {
    char over[64];
    // The clipped peak is above full scale, so the dB figure is positive: 1.5 gives 3.52 dB.
    std::snprintf(over, sizeof over, "%.2f", 20.0 * std::log10(writer.ClippedPeak()));
    err << "kzhost: warning: " << writer.Clipped() << " samples beyond full scale were clipped in " << opt.output
        << " (" << (opt.format == SampleFormat::Pcm16 ? "16" : "24") << "-bit), up to " << over
        << " dB over it; --format float keeps levels above full scale\n";
  }
  // The input delivered fewer frames than the render expected; the missing frames were rendered as
  // silence.
  if (fromFile < total)
    err << "kzhost: warning: " << opt.input << " ended after " << fromFile << " of " << total
        << " frames; the rest was rendered as silence\n";
  // Changes still left were due at or after a block start the render never reached.
  for (size_t i = nextChange; i < changes.size(); ++i)
    err << "kzhost: warning: --at " << Plain(changes[i].what->seconds, 6) << " \"" << changes[i].what->setting.name
        << "=" << changes[i].what->setting.value << "\" lies beyond the render and was not applied\n";
  if (writer.NonFiniteReplaced() > 0)
    err << "kzhost: warning: " << writer.NonFiniteReplaced()
        << " non-finite output samples were written as 0\n";

  // The state is copied after rendering, so it includes the last --at change applied.
  if (!opt.stateOut.empty()) {
    CFTypeRef info = nullptr;
    const OSStatus rc = unit.CopyClassInfo(info);
    if (rc != noErr || !info) {
      err << "kzhost: the plug-in gives no state: " << ResultText(rc) << "\n";
      return kExitFailed;
    }
    const bool ok = SaveClassInfoFile(opt.stateOut, info, error);
    CFRelease(info);
    if (!ok) {
      err << "kzhost: " << error << "\n";
      return kExitBadFile;
    }
  }
  // The levels are the file's: clipped at full scale and rounded to the
  // integer steps, so a plug-in's tiny offset on silence is no level there.
  levels.peak = writer.StoredPeak();
  levels.rms = writer.StoredRms();
  out << "rendered " << written << " frames (" << Plain(static_cast<double>(written) / rate, 3) << " s) at "
      << Plain(rate, 2) << " Hz, " << plan.mainHost << (hasSide ? "+" + std::to_string(plan.sideHost) : std::string()) << " in, "
      << plan.outputs << " out, block " << opt.blockSize << ", latency " << latency << " samples compensated\n";
  out << "levels: peak " << Db(levels.peak) << ", rms " << Db(levels.rms) << ", non-finite " << levels.nonFinite
      << ", denormal " << levels.denormal << "\n";
  return kExitOk;
}

}  // namespace kzhost
