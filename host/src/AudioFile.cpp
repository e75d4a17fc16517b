#include "kzhost/AudioFile.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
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

// What a RIFF WAVE header says, read apart from libsndfile: the frame count
// its data chunk promises (-1 when unknown: no such chunks, RF64, or a size
// left open by a writer that streamed) and the fmt chunk's rate and channels
// (-1 when there is no fmt chunk).
struct WavHeader {
  int64_t frames = -1;
  int64_t sampleRate = -1;
  int channels = -1;
};

WavHeader ReadHeader(const std::string& path) {
  WavHeader h;
  std::ifstream f(path, std::ios::binary);
  unsigned char head[12];
  if (!f.read(reinterpret_cast<char*>(head), 12) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0)
    return h;
  int64_t blockAlign = 0;
  for (int chunks = 0; chunks < 64; ++chunks) {
    unsigned char ch[8];
    if (!f.read(reinterpret_cast<char*>(ch), 8)) return h;
    const uint32_t size = Le32(ch + 4);
    if (std::memcmp(ch, "fmt ", 4) == 0 && size >= 16) {
      unsigned char fmt[16];
      if (!f.read(reinterpret_cast<char*>(fmt), 16)) return h;
      h.channels = fmt[2] | fmt[3] << 8;
      h.sampleRate = Le32(fmt + 4);
      blockAlign = fmt[12] | fmt[13] << 8;
      f.seekg(static_cast<std::streamoff>(size - 16 + (size & 1)), std::ios::cur);
    } else if (std::memcmp(ch, "data", 4) == 0) {
      if (blockAlign > 0 && size != 0 && size != 0xFFFFFFFFu) h.frames = static_cast<int64_t>(size) / blockAlign;
      return h;
    } else {
      f.seekg(static_cast<std::streamoff>(size) + (size & 1), std::ios::cur);
    }
    if (!f) return h;
  }
  return h;
}

// The frame count libsndfile makes of a data chunk whose size was left open.
sf_count_t OpenSizeFrames(const SF_INFO& info) {
  int bytes = 0;
  switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8: case SF_FORMAT_PCM_S8: case SF_FORMAT_ULAW: case SF_FORMAT_ALAW: bytes = 1; break;
    case SF_FORMAT_PCM_16: bytes = 2; break;
    case SF_FORMAT_PCM_24: bytes = 3; break;
    case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT: bytes = 4; break;
    case SF_FORMAT_DOUBLE: bytes = 8; break;
    default: return -1;
  }
  return static_cast<sf_count_t>(0xFFFFFFFFu / (static_cast<uint32_t>(bytes) * static_cast<uint32_t>(info.channels)));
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
  // One descriptor for everything: a pipe or FIFO opened twice would hand
  // its bytes to two readers.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    error = path + ": cannot be read (" + std::strerror(errno) + ")";
    if (fd >= 0) ::close(fd);
    return false;
  }
  mStreamed = !S_ISREG(st.st_mode);
  SF_INFO info{};
  mFile = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
  if (!mFile) {
    // libsndfile's words for a zero rate or channel count name neither.
    const WavHeader h = mStreamed ? WavHeader{} : ReadHeader(path);
    if (h.sampleRate == 0)
      error = path + ": the file's sample rate is 0";
    else if (h.channels == 0)
      error = path + ": the file has 0 channels";
    else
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
  mRead = 0;
  // A stream's count is its header's promise until the stream ends; a
  // writer that streamed left the size open (all ones): no promise.
  if (mStreamed)
    mPromised = major == SF_FORMAT_RF64 || info.frames == OpenSizeFrames(info) ? -1 : info.frames;
  else
    mPromised = major == SF_FORMAT_RF64 ? -1 : ReadHeader(path).frames;
  return true;
}

int64_t WavReader::Read(Planar& out, int64_t frames) {
  out.resize(static_cast<size_t>(mChannels));
  for (auto& ch : out) ch.assign(static_cast<size_t>(std::max<int64_t>(frames, 0)), 0.0f);
  if (!mFile || frames <= 0) return 0;
  mInterleaved.resize(static_cast<size_t>(frames) * static_cast<size_t>(mChannels));
  const sf_count_t got = sf_readf_float(mFile, mInterleaved.data(), frames);
  mRead += got;
  if (mStreamed && got < frames) mFrames = mRead;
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
  mPath = path;
  mChannels = channels;
  mFormat = format;
  mNonFinite = 0;
  mClipped = 0;
  mClippedPeak = 0;
  mStoredPeak = 0;
  mStoredSquares = 0;
  mStoredCount = 0;
  mPeakStep = 0;
  mStepSquares = 0;
  return true;
}

namespace {

struct StepTally {
  int64_t nonFinite = 0;
  int64_t clipped = 0;
  double clippedPeak = 0;
  int32_t peak = 0;
  unsigned __int128 squares = 0;
};

template <int Bytes>
constexpr float kFullScale = Bytes == 2 ? 32768.0f : 8388608.0f;

// The value of one step of an integer format.
double Step(SampleFormat format) { return 1.0 / (format == SampleFormat::Pcm16 ? kFullScale<2> : kFullScale<3>); }

// Samples as integer steps: the scaling is exact (a power of two), the
// rounding to nearest with ties to even, and full scale itself stores as the
// highest step. Beyond full scale a sample clips; one that is not finite
// cannot be stored and becomes 0.
template <int Bytes>
void StepsOneByOne(const float* src, int64_t n, int32_t* steps, StepTally& t) {
  constexpr float full = kFullScale<Bytes>;
  for (int64_t i = 0; i < n; ++i) {
    const float v = src[i];
    float x = v * full;
    if (!std::isfinite(v)) {
      ++t.nonFinite;
      x = 0;
    } else if (!(std::fabs(x) <= full)) {
      ++t.clipped;
      t.clippedPeak = std::max(t.clippedPeak, std::fabs(static_cast<double>(v)));
      x = v > 0 ? full : -full;
    }
    const int32_t step = std::min(static_cast<int32_t>(std::rint(x)), static_cast<int32_t>(full) - 1);
    steps[i] = step;
    const int32_t a = step < 0 ? -step : step;
    t.peak = std::max(t.peak, a);
    t.squares += static_cast<uint64_t>(int64_t{a} * a);
  }
}

// The same, four at a time. At most 2^16 samples a call, so each 64-bit
// lane's sum of squares (below 2^46 each) stays exact.
template <int Bytes>
void Steps(const float* src, int64_t n, int32_t* steps, StepTally& t) {
  int64_t i = 0;
#if defined(__SSE2__)
  constexpr float full = kFullScale<Bytes>;
  const __m128 vFull = _mm_set1_ps(full), vTop = _mm_set1_ps(full - 1), vSign = _mm_set1_ps(-0.0f);
  __m128 peak = _mm_setzero_ps();
  __m128i even = _mm_setzero_si128(), odd = _mm_setzero_si128();
  for (; i + 4 <= n; i += 4) {
    const __m128 x = _mm_mul_ps(_mm_loadu_ps(src + i), vFull);
    if (_mm_movemask_ps(_mm_cmple_ps(_mm_andnot_ps(vSign, x), vFull)) != 0xF) {
      StepsOneByOne<Bytes>(src + i, 4, steps + i, t);
      continue;
    }
    // Clipping before rounding gives the same step: both bounds are steps.
    // The conversion rounds as the FPU does, to nearest with ties to even.
    const __m128i step = _mm_cvtps_epi32(_mm_min_ps(x, vTop));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(steps + i), step);
    const __m128 mag = _mm_andnot_ps(vSign, _mm_cvtepi32_ps(step));
    peak = _mm_max_ps(peak, mag);
    const __m128i a = _mm_cvttps_epi32(mag);
    even = _mm_add_epi64(even, _mm_mul_epu32(a, a));
    const __m128i b = _mm_srli_epi64(a, 32);
    odd = _mm_add_epi64(odd, _mm_mul_epu32(b, b));
  }
  alignas(16) float peaks[4];
  alignas(16) uint64_t sums[4];
  _mm_store_ps(peaks, peak);
  _mm_store_si128(reinterpret_cast<__m128i*>(sums), even);
  _mm_store_si128(reinterpret_cast<__m128i*>(sums + 2), odd);
  for (int k = 0; k < 4; ++k) {
    t.peak = std::max(t.peak, static_cast<int32_t>(peaks[k]));
    t.squares += sums[k];
  }
#endif
  StepsOneByOne<Bytes>(src + i, n - i, steps + i, t);
}

// Interleaves the channels' steps as little-endian words of `Bytes` bytes.
// On a little-endian machine a 24-bit word is one four-byte store whose
// last byte the next word overwrites: `out` has one byte to spare.
template <int Bytes>
void Pack(const int32_t* steps, int64_t n, size_t channels, unsigned char* out) {
  for (int64_t f = 0; f < n; ++f) {
    for (size_t c = 0; c < channels; ++c, out += Bytes) {
      const auto u = static_cast<uint32_t>(steps[c * static_cast<size_t>(n) + static_cast<size_t>(f)]);
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &u, Bytes == 3 ? 4 : Bytes);
      } else {
        for (int b = 0; b < Bytes; ++b) out[b] = static_cast<unsigned char>(u >> (8 * b));
      }
    }
  }
}

template <int Bytes>
void WriteStepsAs(const Planar& in, int64_t offset, int64_t frames, size_t channels, std::vector<int32_t>& steps,
                  std::vector<unsigned char>& bytes, StepTally& t) {
  constexpr int64_t kChunk = 4096;
  bytes.resize(static_cast<size_t>(frames) * channels * Bytes + 1);
  steps.resize(static_cast<size_t>(std::min(frames, kChunk)) * channels);
  for (int64_t f0 = 0; f0 < frames; f0 += kChunk) {
    const int64_t n = std::min(kChunk, frames - f0);
    for (size_t c = 0; c < channels; ++c)
      Steps<Bytes>(in[c].data() + offset + f0, n, steps.data() + c * static_cast<size_t>(n), t);
    Pack<Bytes>(steps.data(), n, channels, bytes.data() + static_cast<size_t>(f0) * channels * Bytes);
  }
  bytes.pop_back();
}

}  // namespace

// Integer samples are converted here and written raw: the writer then knows
// every sample as the file stores it, and libsndfile has nothing to convert.
void WavWriter::WriteSteps(const Planar& in, int64_t offset, int64_t frames) {
  const bool pcm16 = mFormat == SampleFormat::Pcm16;
  const auto channels = static_cast<size_t>(mChannels);
  StepTally t{mNonFinite, mClipped, mClippedPeak, mPeakStep, mStepSquares};
  if (pcm16)
    WriteStepsAs<2>(in, offset, frames, channels, mSteps, mBytes, t);
  else
    WriteStepsAs<3>(in, offset, frames, channels, mSteps, mBytes, t);
  mNonFinite = t.nonFinite;
  mClipped = t.clipped;
  mClippedPeak = t.clippedPeak;
  mPeakStep = t.peak;
  mStepSquares = t.squares;
  mStoredCount += frames * mChannels;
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
  bool written = false;
  if (mFormat != SampleFormat::Float32) {
    WriteSteps(in, offset, frames);
    const auto size = static_cast<sf_count_t>(mBytes.size());
    written = sf_write_raw(mFile, mBytes.data(), size) == size;
  } else {
    const auto channels = static_cast<size_t>(mChannels);
    mInterleaved.resize(static_cast<size_t>(frames) * channels);
    float* out = mInterleaved.data();
    // The levels on locals, summed in file order as ever: stores to the
    // buffer would otherwise keep the members going to memory and back.
    double peak = mStoredPeak, squares = mStoredSquares;
    int64_t count = mStoredCount;
    for (auto f = static_cast<size_t>(offset); f < static_cast<size_t>(offset + frames); ++f) {
      for (size_t c = 0; c < channels; ++c) {
        const float v = in[c][f];
        *out++ = v;
        if (!std::isfinite(v)) continue;
        const double stored = v;
        peak = std::max(peak, std::fabs(stored));
        squares += stored * stored;
        ++count;
      }
    }
    mStoredPeak = peak;
    mStoredSquares = squares;
    mStoredCount = count;
    written = sf_writef_float(mFile, mInterleaved.data(), frames) == frames;
  }
  if (!written) {
    error = mPath + ": write failed (" + sf_strerror(mFile) + ")";
    return false;
  }
  return true;
}

double WavWriter::StoredPeak() const {
  return mFormat == SampleFormat::Float32 ? mStoredPeak : mPeakStep * Step(mFormat);
}

double WavWriter::StoredRms() const {
  if (!mStoredCount) return 0.0;
  if (mFormat == SampleFormat::Float32) return std::sqrt(mStoredSquares / static_cast<double>(mStoredCount));
  return std::sqrt(static_cast<double>(mStepSquares) / static_cast<double>(mStoredCount)) * Step(mFormat);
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
