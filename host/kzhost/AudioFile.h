#pragma once
// WAV reading and writing for the host, through libsndfile.

#include <cstdint>
#include <string>
#include <vector>

struct sf_private_tag;

namespace kzhost {

// One vector per channel, all of the same length.
using Planar = std::vector<std::vector<float>>;

size_t FrameCount(const Planar& p);

// Highest sample rate the host reads or writes.
constexpr double kMaxSampleRate = 1e7;

enum class SampleFormat { Pcm16, Pcm24, Float32 };

// Parses "16", "24" or "float"; false for anything else.
bool ParseSampleFormat(const std::string& text, SampleFormat& out);

class WavReader {
 public:
  WavReader() = default;
  ~WavReader();
  WavReader(const WavReader&) = delete;
  WavReader& operator=(const WavReader&) = delete;

  // False with a message naming the file when it is missing, unreadable,
  // or holds no audio.
  bool Open(const std::string& path, std::string& error);
  int Channels() const { return mChannels; }
  double SampleRate() const { return mSampleRate; }
  // For a stream (a pipe, a FIFO) the header's count until the stream
  // ends, then the frames it really held.
  int64_t Frames() const { return mFrames; }
  // Read without seeking: its length is known only at its end.
  bool Streamed() const { return mStreamed; }
  // Frames the file's header promises; more than Frames() when the file was
  // cut short. -1 when the header gives no count (a stream-written file).
  int64_t PromisedFrames() const { return mPromised; }
  // Reads up to `frames` frames into `out` (one vector per channel, resized
  // to the frames read, at least to `frames` with zeros after the end).
  // Returns the number of frames actually read from the file.
  int64_t Read(Planar& out, int64_t frames);
  void Close();

 private:
  sf_private_tag* mFile = nullptr;
  int mChannels = 0;
  double mSampleRate = 0;
  int64_t mFrames = 0;
  int64_t mPromised = -1;
  int64_t mRead = 0;
  bool mStreamed = false;
  std::vector<float> mInterleaved;
};

class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  bool Open(const std::string& path, int channels, double sampleRate, SampleFormat format,
            std::string& error);
  // Writes `frames` frames of each channel starting at `offset`. Integer
  // formats round to their steps and clip at full scale here, so the writer
  // knows every sample as stored. Non-finite samples cannot be stored as
  // integers: they become 0 in integer formats and are counted.
  bool Write(const Planar& in, int64_t offset, int64_t frames, std::string& error);
  bool Close(std::string& error);
  int64_t NonFiniteReplaced() const { return mNonFinite; }
  // Samples beyond full scale that an integer format clipped, and the
  // largest magnitude among them before clipping.
  int64_t Clipped() const { return mClipped; }
  double ClippedPeak() const { return mClippedPeak; }
  // Peak and RMS of the finite samples as the file holds them.
  double StoredPeak() const;
  double StoredRms() const;

 private:
  sf_private_tag* mFile = nullptr;
  std::string mPath;
  int mChannels = 0;
  SampleFormat mFormat = SampleFormat::Pcm24;
  int64_t mNonFinite = 0;
  int64_t mClipped = 0;
  double mClippedPeak = 0;
  int64_t mStoredCount = 0;
  // Float files: the peak and the sum of squares of the finite samples.
  double mStoredPeak = 0;
  double mStoredSquares = 0;
  // Integer files: the largest stored step and the exact sum of the steps'
  // squares, so the levels are the file's to the last bit.
  int32_t mPeakStep = 0;
  unsigned __int128 mStepSquares = 0;
  std::vector<float> mInterleaved;
  std::vector<int32_t> mSteps;
  std::vector<unsigned char> mBytes;

  void WriteSteps(const Planar& in, int64_t offset, int64_t frames);
};

// Whole-file helpers.
bool ReadWavFile(const std::string& path, Planar& out, double& sampleRate, std::string& error);
bool WriteWavFile(const std::string& path, const Planar& in, double sampleRate, SampleFormat format,
                  std::string& error);

}  // namespace kzhost
