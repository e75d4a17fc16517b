#include "kzhost/Cli.h"

#include <cerrno>
#include <cstdlib>
#include <ostream>

#include "kzhost/Commands.h"
#include "kzhost/EditorCommand.h"
#include "kzhost/Validator.h"

namespace kzhost {

std::string Usage() {
  return "usage:\n"
         "  kzhost info BUNDLE\n"
         "  kzhost render BUNDLE IN.wav OUT.wav [--sidechain SC.wav] [--set \"NAME=VALUE\"]...\n"
         "                [--block N] [--format 24|16|float] [--state FILE] [--save-state FILE]\n"
         "                [--slow] [--no-compensation] [--quiet] [--layout IN-OUT] [--preset FILE]\n"
         "  kzhost validate BUNDLE\n"
         "  kzhost editor BUNDLE --png OUT.png [--frames N] [--click X,Y]... [--dblclick X,Y]...\n"
         "                [--drag X,Y,DX,DY]... [--wheel X,Y,N]... [--menu LABEL/PATH|#ID]...\n"
         "                |   kzhost editor BUNDLE --window [--menu LABEL/PATH|#ID]...\n"
         "\n"
         "BUNDLE is a <Name>.component folder. render writes OUT.wav at the input's\n"
         "sample rate and length, lined up with the input: the plug-in's reported\n"
         "latency is compensated (--no-compensation keeps it).\n"
         "NAME is a parameter's name as `kzhost info` lists it; VALUE is a number in the\n"
         "parameter's units or one of its value texts. --state restores a class-info file\n"
         "before the settings; --preset has the plug-in open a preset file through its\n"
         "editor's \"Open...\" (after --state, before the settings); --save-state writes\n"
         "the state after the render.\n"
         "--layout renders in one of the configurations `kzhost info` lists (\"2-1\"):\n"
         "its first two inputs take IN.wav (a mono file feeds both), the others the\n"
         "side-chain file; OUT.wav gets its outputs. Without it the files choose.\n"
         "\n"
         "exit codes: 0 ok, 1 failed (validation or plug-in), 2 usage, 3 bad or missing\n"
         "file, 4 bundle does not load, 5 unknown parameter or value out of range,\n"
         "6 the plug-in has no editor\n";
}

bool ParseSetting(const std::string& text, ParamSetting& out) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  out.name = text.substr(0, eq);
  out.value = text.substr(eq + 1);
  return true;
}

bool ParseRenderArgs(const std::vector<std::string>& args, RenderOptions& opt, std::string& error) {
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      into = args[++i];
      return true;
    };
    std::string v;
    if (a == "--sidechain") {
      if (!value(opt.sidechain)) return false;
    } else if (a == "--layout") {
      if (!value(opt.layout)) return false;
    } else if (a == "--set") {
      if (!value(v)) return false;
      ParamSetting s;
      if (!ParseSetting(v, s)) {
        error = "--set wants \"NAME=VALUE\", got \"" + v + "\"";
        return false;
      }
      opt.settings.push_back(s);
    } else if (a == "--block") {
      if (!value(v)) return false;
      char* end = nullptr;
      errno = 0;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end || errno || n < 1 || n > 65536) {
        error = "--block wants a frame count from 1 to 65536, got \"" + v + "\"";
        return false;
      }
      opt.blockSize = static_cast<int>(n);
    } else if (a == "--format") {
      if (!value(v)) return false;
      if (!ParseSampleFormat(v, opt.format)) {
        error = "--format wants 24, 16 or float, got \"" + v + "\"";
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
      error = "unknown option " + a;
      return false;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 3) {
    error = "render wants BUNDLE IN.wav OUT.wav";
    return false;
  }
  opt.bundle = positional[0];
  opt.input = positional[1];
  opt.output = positional[2];
  if (opt.output == opt.input || (!opt.sidechain.empty() && opt.output == opt.sidechain)) {
    error = "the output file must not be an input file";
    return false;
  }
  return true;
}

int RunKzhost(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunKzhost(args, out, err, false);
}

int RunKzhost(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool interactive) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    (args.empty() ? err : out) << Usage();
    return args.empty() ? kExitUsage : kExitOk;
  }
  const std::string& cmd = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (cmd == "info") {
    if (rest.size() != 1) {
      err << "kzhost: info wants one BUNDLE\n" << Usage();
      return kExitUsage;
    }
    return InfoCommand(rest[0], out, err);
  }
  if (cmd == "render") {
    RenderOptions opt;
    std::string error;
    if (!ParseRenderArgs(rest, opt, error)) {
      err << "kzhost: " << error << "\n" << Usage();
      return kExitUsage;
    }
    return RenderCommand(opt, out, err, interactive);
  }
  if (cmd == "validate") {
    if (rest.size() != 1 || rest[0].empty() || rest[0][0] == '-') {
      err << "kzhost: validate wants one BUNDLE\n" << Usage();
      return kExitUsage;
    }
    return ValidateCommand(rest[0], out, err);
  }
  if (cmd == "editor") {
    EditorOptions opt;
    std::string error;
    if (!ParseEditorArgs(rest, opt, error)) {
      err << "kzhost: " << error << "\n" << Usage();
      return kExitUsage;
    }
    return EditorCommand(opt, out, err);
  }
  err << "kzhost: unknown command \"" << cmd << "\"\n" << Usage();
  return kExitUsage;
}

}  // namespace kzhost
