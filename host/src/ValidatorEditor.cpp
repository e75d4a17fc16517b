// The checks a host's editor puts a plug-in through: the editor opened and
// closed many times, also while another thread renders and the meters move;
// host parameter changes showing on the open editor; the unit closed with
// its editor open. A unit without an editor passes them with a note.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

#include "cocoa/AppKit.h"
#include "kzhost/EditorCommand.h"
#include "kzhost/Renderer.h"
#include "kzhost/Signals.h"
#include "kzhost/Validator.h"

namespace kzhost {

namespace {

template <typename... T>
bool Fail(std::string& d, const T&... parts) {
  std::ostringstream s;
  (s << ... << parts);
  d = s.str();
  return false;
}

constexpr int kOpenings = 20;

// Frames of the editor, counted however long they take; a wait that runs
// into the session's hang guard fails the check as a hang.
bool Frames(EditorSession& s, int n, std::string& d) { return s.PumpFrames(n) || Fail(d, s.HangReport()); }

// Opens a session on the component; false with `d` set when it fails, true
// with `noEditor` when the unit has no editor.
bool OpenSession(EditorSession& s, Component c, bool& noEditor, std::string& d) {
  std::string error;
  noEditor = false;
  if (s.Open(c, error)) return true;
  if (s.NoEditor()) {
    noEditor = true;
    d = "no editor";
    return true;
  }
  return Fail(d, error);
}

std::vector<uint32_t> Pixels(const EditorSession& s) {
  const int n = s.Width() * s.Height();
  const uint32_t* p = s.Window() ? s.Window()->pixels() : nullptr;
  return p && n > 0 ? std::vector<uint32_t>(p, p + n) : std::vector<uint32_t>();
}

// Plain values for every parameter: a third of the way from the far end of
// its range, so that each one moves away from its default.
std::vector<std::pair<AudioUnitParameterID, float>> MovedValues(const Unit& u) {
  std::vector<std::pair<AudioUnitParameterID, float>> out;
  for (const ParamInfo& p : u.Parameters()) {
    const double lo = p.minValue, hi = p.maxValue;
    if (!(hi > lo)) continue;
    const bool nearLow = (p.defaultValue - lo) < (hi - p.defaultValue);
    double v = nearLow ? hi - (hi - lo) / 3.0 : lo + (hi - lo) / 3.0;
    if (!p.valueStrings.empty() || hi - lo <= 1.0 + 1e-9) v = nearLow ? hi : lo;
    if (p.unit == kAudioUnitParameterUnit_Boolean || p.unit == kAudioUnitParameterUnit_Indexed)
      v = nearLow ? hi : lo;
    out.emplace_back(p.id, static_cast<float>(v));
  }
  return out;
}

}  // namespace

bool Validator::EditorOpenClose(std::string& d) {
  EditorSession s;
  bool noEditor = false;
  if (!OpenSession(s, mComponent, noEditor, d)) return false;
  if (noEditor) return true;
  const int w = s.Width(), h = s.Height();
  if (w <= 0 || h <= 0) return Fail(d, "the editor view is ", w, " x ", h);
  for (int i = 0; i < kOpenings; ++i) {
    if (!Frames(s, 2, d)) return false;
    s.RemoveView();
    if (!Frames(s, 1, d)) return false;
    std::string error;
    if (!s.OpenView(error)) return Fail(d, "opening ", i + 2, ": ", error);
    if (s.Width() != w || s.Height() != h)
      return Fail(d, "opening ", i + 2, " made a ", s.Width(), " x ", s.Height(), " view, the first ", w, " x ", h);
  }
  if (!Frames(s, 2, d)) return false;
  d = std::to_string(kOpenings + 1) + " openings of a " + std::to_string(w) + " x " + std::to_string(h) + " editor";
  return true;
}

bool Validator::EditorWhileRendering(std::string& d) {
  EditorSession s;
  bool noEditor = false;
  if (!OpenSession(s, mComponent, noEditor, d)) return false;
  if (noEditor) return true;
  Unit& u = s.GetUnit();
  StreamLayout l;
  l.sampleRate = 44100.0;
  l.mainChannels = 2;
  l.sidechainChannels = 0;
  l.outputChannels = ChooseOutputChannels(u.ChannelConfigs(), 2, 2);
  l.maxFrames = 512;
  if (l.outputChannels < 1) {
    l.mainChannels = 1;
    l.outputChannels = ChooseOutputChannels(u.ChannelConfigs(), 1, 1);
  }
  if (l.outputChannels < 1) return Fail(d, "no usable channel configuration");
  Renderer r(u);
  std::string error;
  if (!r.Configure(l, error)) return Fail(d, error);

  // A loud, moving signal, so that every meter has something to show.
  constexpr size_t kBlock = 256;
  const size_t frames = static_cast<size_t>(l.sampleRate);
  Planar in(static_cast<size_t>(l.mainChannels));
  for (size_t c = 0; c < in.size(); ++c) {
    in[c] = signals::Sine(220.0 + 110.0 * static_cast<double>(c), 0.9, l.sampleRate, frames);
    const auto n = signals::Noise(0.3, frames, 7 + static_cast<uint32_t>(c));
    for (size_t i = 0; i < frames; ++i) in[c][i] = in[c][i] * (i % 22050 < 11025 ? 1.2f : 0.05f) + n[i];
  }
  std::atomic<bool> stop{false};
  std::atomic<long> blocks{0};
  std::atomic<OSStatus> failure{noErr};
  std::thread audio([&] {
    Planar out(static_cast<size_t>(l.outputChannels), std::vector<float>(kBlock));
    std::vector<const float*> ip(in.size());
    std::vector<float*> op(out.size());
    size_t pos = 0;
    while (!stop.load()) {
      if (pos + kBlock > frames) pos = 0;
      for (size_t c = 0; c < in.size(); ++c) ip[c] = in[c].data() + pos;
      for (size_t c = 0; c < out.size(); ++c) op[c] = out[c].data();
      const OSStatus rc = r.Render(ip.data(), nullptr, op.data(), static_cast<UInt32>(kBlock));
      if (rc != noErr) {
        failure = rc;
        return;
      }
      pos += kBlock;
      ++blocks;
      std::this_thread::yield();
    }
  });
  // The openings begin once the render thread is rendering.
  bool ok = NSRunLoop::mainRunLoop()->runTimersUntil([&] { return blocks.load() > 0 || failure.load() != noErr; },
                                                     kHangSeconds) ||
            Fail(d, "the render thread rendered nothing in ", int(kHangSeconds), " s (hung?)");
  for (int i = 0; i < kOpenings && ok; ++i) {
    ok = Frames(s, 3, d);
    s.RemoveView();
    if (ok && !s.OpenView(error)) ok = Fail(d, "opening ", i + 2, " while rendering: ", error);
  }
  ok = ok && Frames(s, 3, d);
  stop = true;
  audio.join();
  if (failure.load() != noErr) return Fail(d, "render failed while the editor opened and closed: ", ResultText(failure));
  if (!ok) return false;
  if (blocks.load() == 0) return Fail(d, "nothing was rendered");
  d = std::to_string(kOpenings + 1) + " openings while " + std::to_string(blocks.load()) + " blocks rendered";
  return true;
}

bool Validator::EditorShowsHostChanges(std::string& d) {
  // The open editor after host changes must look as an editor opened after
  // the same changes does.
  EditorSession live;
  bool noEditor = false;
  if (!OpenSession(live, mComponent, noEditor, d)) return false;
  if (noEditor) return true;
  if (!Frames(live, 20, d)) return false;
  const std::vector<uint32_t> before = Pixels(live);
  const auto values = MovedValues(live.GetUnit());
  for (const auto& [id, v] : values)
    if (live.GetUnit().SetParameter(id, v) != noErr) return Fail(d, "parameter ", id, " refused ", v);
  // Knobs ease to a new value over a few frames; 20 drawn frames are ample.
  if (!Frames(live, 20, d)) return false;
  const std::vector<uint32_t> after = Pixels(live);

  std::string error;
  // A second instance: the values set first, then its editor opened.
  EditorSession fresh;
  if (!OpenSession(fresh, mComponent, noEditor, d)) return false;
  fresh.RemoveView();
  for (const auto& [id, v] : values) fresh.GetUnit().SetParameter(id, v);
  if (!fresh.OpenView(error)) return Fail(d, error);
  if (!Frames(fresh, 20, d)) return false;
  const std::vector<uint32_t> reference = Pixels(fresh);

  if (after.empty() || after.size() != reference.size()) return Fail(d, "no editor pixels to compare");
  // An editor whose controls show none of these parameters looks the same
  // either way; only a fresh editor tells that apart from one that missed them.
  if (after == before && reference == before) {
    d = "no control of the editor shows the " + std::to_string(values.size()) + " parameters changed";
    return true;
  }
  if (after == before) return Fail(d, "the editor did not change after ", values.size(), " host parameter changes");
  size_t differ = 0;
  int firstX = -1, firstY = -1;
  for (size_t i = 0; i < after.size(); ++i)
    if (after[i] != reference[i]) {
      if (differ++ == 0) {
        firstX = static_cast<int>(i % static_cast<size_t>(live.Width()));
        firstY = static_cast<int>(i / static_cast<size_t>(live.Width()));
      }
    }
  if (differ)
    return Fail(d, differ, " pixels differ from an editor opened after the changes, the first at (", firstX, ", ",
                firstY, ")");
  d = std::to_string(values.size()) + " parameters changed by the host show as in an editor opened afterwards";
  return true;
}

bool Validator::EditorClosedWithUnit(std::string& d) {
  EditorSession s;
  bool noEditor = false;
  if (!OpenSession(s, mComponent, noEditor, d)) return false;
  if (noEditor) return true;
  if (!Frames(s, 3, d)) return false;
  // The host closes the component while its editor is still showing, then
  // the window goes on running its loop for a while before it goes.
  s.CloseUnit();
  if (!Frames(s, 5, d)) return false;
  s.RemoveView();
  if (!Frames(s, 2, d)) return false;
  d = "unit closed with its editor open";
  return true;
}

}  // namespace kzhost
