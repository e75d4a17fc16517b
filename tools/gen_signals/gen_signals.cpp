// Writes the test signals the main job renders through the plug-ins:
//   gen_signals OUTDIR [--rate HZ] [--seconds S]
// Each signal is written as stereo 24-bit WAV; the side-chain signal as its
// own file.
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "kzhost/AudioFile.h"
#include "kzhost/Signals.h"

namespace {

// The whole text must parse to a number greater than 0 and less than 1e7. "48000" passes; "48k"
// (trailing text), "0", negatives, NaN and out-of-range values (errno set) all fail.
bool ParsePositive(const char* text, double& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtod(text, &end);
  return end && *end == '\0' && errno == 0 && out > 0 && out < 1e7;
}

}  // namespace

constexpr const char* kUsage =
    "usage: gen_signals OUTDIR [--rate HZ] [--seconds S]\n"
    "Writes the test signals as stereo 24-bit WAV files into OUTDIR (default 44100 Hz, 4 s;\n"
    "at most 3600 s).\n";

int main(int argc, char** argv) {
  // A help flag anywhere wins, even in the value position, as in "--rate -h".
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    }
  }
  // OUTDIR must be the first argument, so "gen_signals --rate 48000 out" is refused with status 2.
  if (argc < 2 || argv[1][0] == '-') {
    std::cerr << kUsage;
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  double rate = 44100.0, seconds = 4.0;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // An option with no value after it falls through to the unknown-argument branch.
    if ((a == "--rate" || a == "--seconds") && i + 1 < argc) {
      double v = 0;
      // Seconds are capped at 3600; the rate is bounded only by ParsePositive.
      if (!ParsePositive(argv[++i], v) || (a == "--seconds" && v > 3600)) {
        std::cerr << "gen_signals: bad value for " << a << "\n";
        return 2;
      }
      (a == "--rate" ? rate : seconds) = v;
    } else {
      std::cerr << "gen_signals: unknown argument " << a << "\n";
      return 2;
    }
  }
  std::error_code ec;
  // An existing folder is not an error; only a failure reported in ec stops the run.
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::cerr << "gen_signals: cannot create " << dir << ": " << ec.message() << "\n";
    return 1;
  }
  for (const auto& name : kzhost::signals::SignalNames()) {
    kzhost::Planar audio;
    // Each signal is made with 2 channels, which gives the stereo files.
    kzhost::signals::Make(name, rate, seconds, 2, audio);
    std::string error;
    const auto path = (dir / (name + ".wav")).string();
    // The first write failure ends the run with status 1; files already written are kept.
    if (!kzhost::WriteWavFile(path, audio, rate, kzhost::SampleFormat::Pcm24, error)) {
      std::cerr << "gen_signals: " << error << "\n";
      return 1;
    }
    std::cout << path << "\n";
  }
  return 0;
}
