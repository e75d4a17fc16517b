#include "kzhost/AudioFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace kzhost {

size_t FrameCount(const Planar& p) { return p.empty() ? 0 : p[0].size(); }

bool ParseSampleFormat(const std::string& text, SampleFormat& out) {
  if (text == "16") {
    out = SampleFormat::Pcm16;
  } else if (text == "24") {
    out = SampleFormat::Pcm24;
  } else if (text == "float" || text == "32f") {
    out = SampleFormat::Float32;
  } else {
    return false;
  }
  return true;
}

namespace {

uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// The frame count a RIFF WAVE header promises: the data chunk's size over
// the frame size of the fmt chunk. -1 when unknown (no such chunks, RF64, or
// a size left open by a writer that streamed).
int64_t HeaderFrames(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  unsigned char head[12];
  if (!f.read(reinterpret_cast<char*>(head), 12) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0)
    return -1;
  int64_t blockAlign = 0;
  for (int chunks = 0; chunks < 64; ++chunks) {
    unsigned char ch[8];
    if (!f.read(reinterpret_cast<char*>(ch), 8)) return -1;
    const uint32_t size = Le32(ch + 4);
    if (std::memcmp(ch, "fmt ", 4) == 0 && size >= 16) {
      unsigned char fmt[16];
      if (!f.read(reinterpret_cast<char*>(fmt), 16)) return -1;
      blockAlign = fmt[12] | fmt[13] << 8;
      f.seekg(static_cast<std::streamoff>(size - 16 + (size & 1)), std::ios::cur);
    } else if (std::memcmp(ch, "data", 4) == 0) {
      if (blockAlign <= 0 || size == 0 || size == 0xFFFFFFFFu) return -1;
      return static_cast<int64_t>(size) / blockAlign;
    } else {
      f.seekg(static_cast<std::streamoff>(size) + (size & 1), std::ios::cur);
    }
    if (!f) return -1;
  }
  return -1;
}

}  // namespace

WavReader::~WavReader() { Close(); }

void WavReader::Close() {
  if (mFile) sf_close(mFile);
  mFile = nullptr;
}

bool WavReader::Open(const std::string& path, std::string& error) {
  Close();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    error = path + ": no such file";
    return false;
  }
  if (std::filesystem::is_directory(path, ec)) {
    error = path + ": is a folder, not a WAV file";
    return false;
  }
  SF_INFO info{};
  mFile = sf_open(path.c_str(), SFM_READ, &info);
  if (!mFile) {
    error = path + ": not a readable WAV file (" + sf_strerror(nullptr) + ")";
    return false;
  }
  const int major = info.format & SF_FORMAT_TYPEMASK;
  if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64) {
    Close();
    error = path + ": not a WAV file";
    return false;
  }
  if (info.channels <= 0 || info.samplerate <= 0) {
    Close();
    error = path + ": WAV file without channels or sample rate";
    return false;
  }
  if (info.samplerate > kMaxSampleRate) {
    Close();
    error = path + ": the sample rate " + std::to_string(info.samplerate) + " Hz is out of range (1 to " +
            std::to_string(static_cast<long>(kMaxSampleRate)) + " Hz)";
    return false;
  }
  mChannels = info.channels;
  mSampleRate = info.samplerate;
  mFrames = info.frames;
  mPromised = major == SF_FORMAT_RF64 ? -1 : HeaderFrames(path);
  return true;
}

int64_t WavReader::Read(Planar& out, int64_t frames) {
  out.resize(static_cast<size_t>(mChannels));
  for (auto& ch : out) ch.assign(static_cast<size_t>(std::max<int64_t>(frames, 0)), 0.0f);
  if (!mFile || frames <= 0) return 0;
  mInterleaved.resize(static_cast<size_t>(frames) * static_cast<size_t>(mChannels));
  const sf_count_t got = sf_readf_float(mFile, mInterleaved.data(), frames);
  for (sf_count_t f = 0; f < got; ++f)
    for (int c = 0; c < mChannels; ++c)
      out[static_cast<size_t>(c)][static_cast<size_t>(f)] =
          mInterleaved[static_cast<size_t>(f) * static_cast<size_t>(mChannels) + static_cast<size_t>(c)];
  return got;
}

WavWriter::~WavWriter() {
  std::string ignored;
  Close(ignored);
}

bool WavWriter::Open(const std::string& path, int channels, double sampleRate, SampleFormat format,
                     std::string& error) {
  std::string ignored;
  Close(ignored);
  if (channels <= 0) {
    error = path + ": cannot write " + std::to_string(channels) + " channels";
    return false;
  }
  if (!(sampleRate >= 1.0) || sampleRate > kMaxSampleRate) {
    char rate[64];
    std::snprintf(rate, sizeof rate, "%.0f", sampleRate);
    error = path + ": the sample rate " + rate + " Hz is out of range (1 to " +
            std::to_string(static_cast<long>(kMaxSampleRate)) + " Hz)";
    return false;
  }
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = static_cast<int>(std::lround(sampleRate));
  int sub = SF_FORMAT_PCM_24;
  if (format == SampleFormat::Pcm16) sub = SF_FORMAT_PCM_16;
  if (format == SampleFormat::Float32) sub = SF_FORMAT_FLOAT;
  info.format = SF_FORMAT_WAV | sub;
  if (!sf_format_check(&info)) {
    error = path + ": this WAV layout cannot be written";
    return false;
  }
  mFile = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!mFile) {
    error = path + ": cannot be written (" + sf_strerror(nullptr) + ")";
    return false;
  }
  // Samples past full scale clip instead of wrapping around in integer formats.
  sf_command(mFile, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  mPath = path;
  mChannels = channels;
  mFormat = format;
  mNonFinite = 0;
  mClipped = 0;
  return true;
}

bool WavWriter::Write(const Planar& in, int64_t offset, int64_t frames, std::string& error) {
  if (!mFile) {
    error = "no output file open";
    return false;
  }
  if (frames <= 0) return true;
  if (in.size() < static_cast<size_t>(mChannels)) {
    error = mPath + ": fewer channels than the file holds";
    return false;
  }
  for (int c = 0; c < mChannels; ++c) {
    if (offset < 0 || static_cast<size_t>(offset + frames) > in[static_cast<size_t>(c)].size()) {
      error = mPath + ": write past the end of the rendered audio";
      return false;
    }
  }
  mInterleaved.resize(static_cast<size_t>(frames) * static_cast<size_t>(mChannels));
  const bool integer = mFormat != SampleFormat::Float32;
  for (int64_t f = 0; f < frames; ++f) {
    for (int c = 0; c < mChannels; ++c) {
      float v = in[static_cast<size_t>(c)][static_cast<size_t>(offset + f)];
      if (integer && !std::isfinite(v)) {
        v = 0.0f;
        ++mNonFinite;
      } else if (integer && (v > 1.0f || v < -1.0f)) {
        ++mClipped;
      }
      mInterleaved[static_cast<size_t>(f) * static_cast<size_t>(mChannels) + static_cast<size_t>(c)] = v;
    }
  }
  if (sf_writef_float(mFile, mInterleaved.data(), frames) != frames) {
    error = mPath + ": write failed (" + sf_strerror(mFile) + ")";
    return false;
  }
  return true;
}

bool WavWriter::Close(std::string& error) {
  if (!mFile) return true;
  const int rc = sf_close(mFile);
  mFile = nullptr;
  if (rc != 0) {
    error = mPath + ": could not be completed (" + sf_error_number(rc) + ")";
    return false;
  }
  return true;
}

bool ReadWavFile(const std::string& path, Planar& out, double& sampleRate, std::string& error) {
  WavReader r;
  if (!r.Open(path, error)) return false;
  sampleRate = r.SampleRate();
  out.assign(static_cast<size_t>(r.Channels()), {});
  // Read in blocks up to the real end: a header may promise more frames
  // than a truncated file holds.
  Planar block;
  for (;;) {
    const int64_t got = r.Read(block, 65536);
    for (size_t c = 0; c < out.size(); ++c)
      out[c].insert(out[c].end(), block[c].begin(), block[c].begin() + got);
    if (got < 65536) break;
  }
  return true;
}

bool WriteWavFile(const std::string& path, const Planar& in, double sampleRate, SampleFormat format,
                  std::string& error) {
  WavWriter w;
  if (!w.Open(path, static_cast<int>(in.size()), sampleRate, format, error)) return false;
  if (!w.Write(in, 0, static_cast<int64_t>(FrameCount(in)), error)) return false;
  return w.Close(error);
}

}  // namespace kzhost
