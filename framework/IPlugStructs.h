#pragma once
// Plain records shared by the plug-in base and its wrappers.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "ByteChunk.h"

// A framework preset: a named state snapshot in the plug-in's format.
struct IPreset
{
  bool mInitialized = false;
  std::string mName;
  ByteChunk mChunk;
};

struct IMidiMsg
{
  int mOffset = 0;
  uint8_t mStatus = 0;
  uint8_t mData1 = 0;
  uint8_t mData2 = 0;

  IMidiMsg() = default;
  IMidiMsg(int offset, uint8_t status, uint8_t data1, uint8_t data2)
    : mOffset(offset), mStatus(status), mData1(data1), mData2(data2) {}
};

// One legal channel configuration.
struct ChannelIO
{
  int mIn = 0;
  int mOut = 0;
};

// What input and output channel records share. The pointer-array entries
// and the connection flag are read by the render thread while another
// thread may change connections, so they are atomic.
struct ChannelRecord
{
  std::atomic<bool> mConnected{false};
  std::vector<double> mScratchBuf;
  std::vector<float> mFScratchBuf;

  // Scratch buffer of the sample type named by the (null) tag; null while
  // no block size is set.
  double* Scratch(double*) { return mScratchBuf.empty() ? nullptr : mScratchBuf.data(); }
  float* Scratch(float*) { return mFScratchBuf.empty() ? nullptr : mFScratchBuf.data(); }
};

// Per input channel: mSrc/mFSrc address its entries of the plug-in's
// input pointer arrays.
struct InChannel : ChannelRecord
{
  std::atomic<double*>* mSrc = nullptr;
  std::atomic<float*>* mFSrc = nullptr;

  std::atomic<double*>* Entry(double*) { return mSrc; }
  std::atomic<float*>* Entry(float*) { return mFSrc; }
};

struct OutChannel : ChannelRecord
{
  std::atomic<double*>* mDest = nullptr;
  std::atomic<float*>* mFDest = nullptr;
  float* mFDestBuf = nullptr;  // only the accumulating path reads it

  std::atomic<double*>* Entry(double*) { return mDest; }
  std::atomic<float*>* Entry(float*) { return mFDest; }
};
