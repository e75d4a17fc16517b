#pragma once
// The kzhost command line: parsing and the three commands. The command
// itself is a thin main() around RunKzhost so tests drive the same code.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "kzhost/AudioFile.h"

namespace kzhost {

// Exit codes of the command.
enum ExitCode : int {
  kExitOk = 0,
  kExitFailed = 1,      // validation failed, or the plug-in refused a step
  kExitUsage = 2,       // malformed command line
  kExitBadFile = 3,     // missing, unreadable or mismatched audio or state file
  kExitBadBundle = 4,   // the bundle does not load or has no audio unit
  kExitBadParameter = 5, // unknown parameter name or value out of range
  kExitNoEditor = 6      // the plug-in loads but has no editor
};

// How long a wait for the plug-in (its render thread, its editor) may take
// before it counts as a hang: far more than a sanitizer build on a busy
// two-core machine needs. Waits count events, never time; this only stops.
constexpr double kHangSeconds = 120.0;

struct ParamSetting {
  std::string name;
  std::string value;
};

// --at SECONDS "NAME=VALUE": a setting made while rendering, at the first
// block boundary at or after that time.
struct TimedSetting {
  double seconds = 0;
  ParamSetting setting;
};

struct RenderOptions {
  std::string bundle;
  std::string input;
  std::string output;
  std::string sidechain;              // empty: side-chain bus left unconnected
  std::string layout;                 // "2-1": the configuration to render in; empty: from the files
  std::vector<ParamSetting> settings; // applied in order, after --state
  std::vector<TimedSetting> automation; // --at, in the order given
  int blockSize = 512;
  std::string stateIn;
  std::string preset;  // a preset file the plug-in opens through its editor, after --state
  std::string stateOut;
  SampleFormat format = SampleFormat::Pcm24;
  bool slowPath = false;   // render through the Render selector, not fast dispatch
  bool quiet = false;      // no progress
  bool compensate = true;  // line the output up with the input
};

// Splits "NAME=VALUE" at its first '='; false when there is none or the
// name is empty.
bool ParseSetting(const std::string& text, ParamSetting& out);

// Parses a layout "INPUTS-OUTPUTS" ("2-1"); false when malformed.
bool ParseLayout(const std::string& text, int& inputs, int& outputs);

// A value from the command line quoted back in a message: in double quotes,
// cut to a readable length.
std::string Quoted(const std::string& text);

// Prints a usage error: what is wrong in one line, and where the whole usage
// is. Returns kExitUsage.
int PrintUsageError(std::ostream& err, const std::string& what);

// Parses the arguments after "render"; false with a message on error.
bool ParseRenderArgs(const std::vector<std::string>& args, RenderOptions& opt, std::string& error);

// argv without the program name.
int RunKzhost(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// `interactive`: progress lines overwrite each other (a terminal).
int RunKzhost(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool interactive);

std::string Usage();

}  // namespace kzhost
