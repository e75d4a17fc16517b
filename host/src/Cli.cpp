/*
 * Parses the kzhost command line, dispatches to the info, render, validate and editor commands,
 * and builds the usage text. RunKzhost picks the command from the first argument, checks the
 * remaining arguments and hands off. Every usage error goes through PrintUsageError, which returns
 * kExitUsage. ParseRenderArgs fills RenderOptions from options that may come in any order among
 * the positional arguments. The option help is a single table, kOptions, which AppendOptions
 * formats per command into an indented, wrapped column.
 */
#include "kzhost/Cli.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ostream>

#include "kzhost/Commands.h"
#include "kzhost/EditorCommand.h"
#include "kzhost/Validator.h"

namespace kzhost {

namespace {

// One help row: the command it belongs to, the option as the usage shows it, and its description.
struct OptionHelp {
  const char* command;
  const char* option;
  const char* text;
};

// Every option of every command, in the order the usage lists them: a new
// option is one more row here (and a line in the README).
const OptionHelp kOptions[] = {
    {"render", "--sidechain SC.wav", "feeds the side-chain input from SC.wav"},
    {"render", "--set \"NAME=VALUE\"",
     "sets a parameter, in order, after --state: NAME as `kzhost info` lists it, VALUE a number in its units "
     "or one of its value texts (repeatable)"},
    {"render", "--block N", "frames per render call, 1 to 65536 (default 512)"},
    {"render", "--format 24|16|float", "the output's samples (default 24-bit; float keeps levels above full scale)"},
    {"render", "--float", "the same as --format float"},
    {"render", "--state FILE", "restores a saved class info (an .aupreset property list) before the settings"},
    {"render", "--preset FILE",
     "has the plug-in open a preset file itself, through its editor's \"Open...\", after --state and before "
     "the settings"},
    {"render", "--save-state FILE", "saves the class info after the render"},
    {"render", "--layout IN-OUT",
     "renders in one of the configurations `kzhost info` lists (\"2-1\"): its first two inputs take IN.wav "
     "(a mono file feeds both), the others the side-chain file; without it the files choose"},
    {"render", "--no-compensation", "keeps the plug-in's reported latency in the output"},
    {"render", "--slow", "renders through the Render selector instead of the fast-dispatch call"},
    {"render", "--quiet", "no progress lines on long renders"},
    {"render", "--at SECONDS \"NAME=VALUE\"",
     "sets a parameter while rendering, at the first block boundary at or after SECONDS, as a host's "
     "automation does (--block makes it finer; repeatable)"},
    {"editor", "--png OUT.png", "writes the editor window as PNG after the actions"},
    {"editor", "--window", "shows the editor in an X11 window until it is closed"},
    {"editor", "--frames N", "timer frames run after the actions (default 30)"},
    {"editor", "--click X,Y", "clicks at X,Y in editor pixels (repeatable, as are all actions)"},
    {"editor", "--rclick X,Y", "right-clicks at X,Y (on a knob: opens its value prompt)"},
    {"editor", "--dblclick X,Y", "double-clicks at X,Y"},
    {"editor", "--drag X,Y,DX,DY[,DX,DY...]",
     "presses at X,Y, moves by DX,DY (then to each further offset from X,Y in turn) and releases; "
     "0,0 holds the press still"},
    {"editor", "--wheel X,Y,N", "turns the wheel N steps at X,Y"},
    {"editor", "--type TEXT", "answers the next value prompt an action opens: typed, then Return (repeatable)"},
    {"editor", "--menu LABEL/PATH|#ID", "answers the next popup menu with a label path or an item's ID"},
    {"editor", "--panel PATH", "answers the next open, save or folder panel (\"\" cancels it)"},
    {"editor", "--answer yes|no", "answers the next message box or question"},
};

// "  OPTION   text" with the text wrapped under itself.
void AppendOptions(std::string& to, const std::string& command) {
  // The description column starts at 26 and lines wrap at 79. An option of up to 24 characters
  // (plus the two-space indent) is padded to the column. A longer one gets its own line: "  --drag
  // X,Y,DX,DY[,DX,DY...]" is 29 characters, so its text starts on the next line at column 26.
  constexpr size_t kColumn = 26, kWidth = 79;
  for (const OptionHelp& o : kOptions) {
    if (command != o.command) continue;
    std::string line = std::string("  ") + o.option;
    line += line.size() + 1 < kColumn ? std::string(kColumn - line.size(), ' ') : "\n" + std::string(kColumn, ' ');
    size_t used = kColumn;
    std::string word;
    // The appended space flushes the last word. A word stays on the line if a space plus the word
    // ends at column 79 or earlier; otherwise it starts a new line indented to 26. A line's first
    // word is placed without that check, so a word over 53 characters runs past column 79.
    const std::string text = std::string(o.text) + " ";
    for (char c : text) {
      if (c != ' ') {
        word += c;
        continue;
      }
      if (used > kColumn && used + 1 + word.size() > kWidth) {
        line += "\n" + std::string(kColumn, ' ');
        used = kColumn;
      } else if (used > kColumn) {
        line += ' ';
        ++used;
      }
      line += word;
      used += word.size();
      word.clear();
    }
    to += line + "\n";
  }
}

}  // namespace

// The fixed text plus one AppendOptions pass per command, so a new table row shows up here with no
// change to this function.
std::string Usage() {
  std::string u =
      "usage:\n"
      "  kzhost info BUNDLE\n"
      "  kzhost validate BUNDLE\n"
      "  kzhost render BUNDLE IN.wav OUT.wav [render options]\n"
      "  kzhost editor BUNDLE --png OUT.png [editor options]\n"
      "  kzhost editor BUNDLE --window [editor options]\n"
      "  kzhost --help\n"
      "\n"
      "BUNDLE is a <Name>.component folder. render writes OUT.wav at the input's\n"
      "sample rate and length, lined up with the input: the plug-in's reported\n"
      "latency is compensated. IN.wav may be a pipe or FIFO. editor opens the\n"
      "plug-in's editor, runs its actions in order and prints the parameter\n"
      "events the host heard and the menus, panels and messages it showed\n"
      "(\"message: TEXT\" for each message box).\n"
      "\n"
      "render options:\n";
  AppendOptions(u, "render");
  u += "\neditor options (menus, panels and answers are used in the order they come up):\n";
  AppendOptions(u, "editor");
  u += "\n"
       "exit codes: 0 ok, 1 failed (validation or plug-in), 2 usage, 3 bad or missing\n"
       "file, 4 bundle does not load, 5 unknown parameter or value out of range,\n"
       "6 the plug-in has no editor; 129, 130, 143 stopped by SIGHUP, SIGINT, SIGTERM\n";
  return u;
}

// Text of up to 60 bytes is quoted whole. Longer text is cut near 60 bytes and followed by "..."
// and its full length in bytes.
std::string Quoted(const std::string& text) {
  constexpr size_t kMost = 60;
  if (text.size() <= kMost) return "\"" + text + "\"";
  // Cut at a character's start, not inside a UTF-8 sequence.
  size_t cut = kMost;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return "\"" + text.substr(0, cut) + "...\" (" + std::to_string(text.size()) + " bytes)";
}

// Splits at the first '=', so "A=B=C" gives name "A" and value "B=C". An empty name is rejected;
// an empty value is accepted.
bool ParseSetting(const std::string& text, ParamSetting& out) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  out.name = text.substr(0, eq);
  out.value = text.substr(eq + 1);
  return true;
}

// Each side must be one or two decimal digits: "2-1" gives 2 and 1, while "2-", "-1", "100-2" and
// "2--1" fail. The two-digit limit keeps std::stoi from ever throwing.
bool ParseLayout(const std::string& text, int& inputs, int& outputs) {
  auto number = [](const std::string& t, int& v) {
    if (t.empty() || t.size() > 2 || t.find_first_not_of("0123456789") != std::string::npos) return false;
    v = std::stoi(t);
    return true;
  };
  const size_t dash = text.find('-');
  return dash != std::string::npos && number(text.substr(0, dash), inputs) && number(text.substr(dash + 1), outputs);
}

// Single-valued options overwrite earlier values, while --set and --at append in command-line
// order. A lone "-" counts as a positional argument, not an option.
bool ParseRenderArgs(const std::vector<std::string>& args, RenderOptions& opt, std::string& error) {
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Consumes the next argument, advancing i past it, or reports that option a has no value.
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) {
        error = Quoted(a) + " needs a value";
        return false;
      }
      into = args[++i];
      return true;
    };
    std::string v;
    if (a == "--sidechain") {
      if (!value(opt.sidechain)) return false;
    } else if (a == "--layout") {
      // Only checked here; opt.layout keeps the original text for the render command to use.
      if (!value(opt.layout)) return false;
      int inputs = 0, outputs = 0;
      if (!ParseLayout(opt.layout, inputs, outputs)) {
        error = "--layout wants INPUTS-OUTPUTS such as \"2-1\", got " + Quoted(opt.layout);
        return false;
      }
    } else if (a == "--set") {
      if (!value(v)) return false;
      ParamSetting s;
      if (!ParseSetting(v, s)) {
        error = "--set wants \"NAME=VALUE\", got " + Quoted(v);
        return false;
      }
      opt.settings.push_back(s);
    } else if (a == "--at") {
      if (i + 2 >= args.size()) {
        error = "--at needs SECONDS and \"NAME=VALUE\"";
        return false;
      }
      const std::string& when = args[++i];
      const std::string& what = args[++i];
      TimedSetting t;
      char* end = nullptr;
      errno = 0;
      t.seconds = std::strtod(when.c_str(), &end);
      // strtod also accepts forms such as "inf", "nan", hex or leading spaces. The character
      // whitelist refuses those, and errno catches overflow such as "1e400".
      if (when.empty() || *end || errno || !std::isfinite(t.seconds) || t.seconds < 0 ||
          when.find_first_not_of("0123456789.eE+-") != std::string::npos) {
        error = "--at wants a time in seconds, 0 or more, got \"" + when + "\"";
        return false;
      }
      if (!ParseSetting(what, t.setting)) {
        error = "--at wants SECONDS \"NAME=VALUE\", got \"" + what + "\"";
        return false;
      }
      opt.automation.push_back(t);
    } else if (a == "--block") {
      if (!value(v)) return false;
      char* end = nullptr;
      errno = 0;
      const long n = std::strtol(v.c_str(), &end, 10);
      // Base 10 with nothing left over: "512" gives 512, while "0", "65537" and "12k" are refused.
      if (v.empty() || *end || errno || n < 1 || n > 65536) {
        error = "--block wants a frame count from 1 to 65536, got " + Quoted(v);
        return false;
      }
      opt.blockSize = static_cast<int>(n);
    } else if (a == "--format") {
      if (!value(v)) return false;
      if (!ParseSampleFormat(v, opt.format)) {
        error = "--format wants 24, 16 or float, got " + Quoted(v);
        return false;
      }
    } else if (a == "--float") {
      opt.format = SampleFormat::Float32;
    } else if (a == "--state") {
      if (!value(opt.stateIn)) return false;
    } else if (a == "--preset") {
      if (!value(opt.preset)) return false;
    } else if (a == "--save-state") {
      if (!value(opt.stateOut)) return false;
    } else if (a == "--slow") {
      opt.slowPath = true;
    } else if (a == "--quiet") {
      opt.quiet = true;
    } else if (a == "--no-compensation") {
      opt.compensate = false;
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      error = "unknown option " + Quoted(a);
      return false;
    } else {
      positional.push_back(a);
    }
  }
  // Exactly three positional arguments, taken as bundle, input and output in that order.
  if (positional.size() != 3) {
    error = "render wants BUNDLE IN.wav OUT.wav";
    return false;
  }
  opt.bundle = positional[0];
  opt.input = positional[1];
  opt.output = positional[2];
  // The paths are compared as the strings given, not as resolved files.
  if (opt.output == opt.input || (!opt.sidechain.empty() && opt.output == opt.sidechain)) {
    error = "the output file must not be an input file";
    return false;
  }
  return true;
}

// This overload runs non-interactively; the flag only reaches RenderCommand.
int RunKzhost(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunKzhost(args, out, err, false);
}

int PrintUsageError(std::ostream& err, const std::string& what) {
  err << "kzhost: " << what << "\n"
      << "kzhost: \"kzhost --help\" shows the usage\n";
  return kExitUsage;
}

// Only the first argument is checked for help, so "kzhost render --help" reaches ParseRenderArgs
// and fails as an unknown option.
int RunKzhost(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool interactive) {
  auto usageError = [&err](const std::string& what) { return PrintUsageError(err, what); };
  if (args.empty()) return usageError("no command given (info, render, validate or editor)");
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    out << Usage();
    return kExitOk;
  }
  const std::string& cmd = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (cmd == "info") {
    if (rest.size() != 1) return usageError("info wants one BUNDLE");
    return InfoCommand(rest[0], out, err);
  }
  if (cmd == "render") {
    RenderOptions opt;
    std::string error;
    if (!ParseRenderArgs(rest, opt, error)) return usageError(error);
    return RenderCommand(opt, out, err, interactive);
  }
  if (cmd == "validate") {
    // A leading '-' is refused so an option is not taken as a bundle path; info passes its
    // argument on without this check.
    if (rest.size() != 1 || rest[0].empty() || rest[0][0] == '-') return usageError("validate wants one BUNDLE");
    return ValidateCommand(rest[0], out, err);
  }
  if (cmd == "editor") {
    EditorOptions opt;
    std::string error;
    if (!ParseEditorArgs(rest, opt, error)) return usageError(error);
    return EditorCommand(opt, out, err);
  }
  return usageError("unknown command " + Quoted(cmd));
}

}  // namespace kzhost
