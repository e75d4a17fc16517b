/*
 * Gives the test plug-in its parameters and gives TestHostBase its answers to host queries. Each
 * notification the plug-in sends its host (begin, value, end) and each MIDI message it sends is
 * appended under mHostLock. HostEvents and SentMidi return copies taken under that lock, so tests
 * can read while another thread records. ClearHostEvents empties both records.
 */
#include "TestPlug.h"

#include <cstdio>
#include <cstdlib>

namespace testplug {

const char* const kModeTexts[4] = {"Peak", "RMS", "", "Auto"};

void TimeFormatter(double* value, char* text)
{
  // The output is bounded by IParam::kDisplayBufSize; for example, 12.34 becomes "12.3 ms".
  std::snprintf(text, IParam::kDisplayBufSize, "%.1f ms", *value);
}

// strtod reads only the leading number, so "250 ms" gives 250; text with no number gives 0.
void TimeEditor(char* text, double* value)
{
  *value = std::strtod(text, nullptr);
}

void InitTestParams(IPlugBase* plug)
{
  plug->GetParam(kBool)->InitBool("Bypass", true, "ignored");
  plug->GetParam(kInt)->InitInt("Count", 3, -5, 10, "x");
  IParam* mode = plug->GetParam(kEnum);
  mode->InitEnum("Mode", 1, 4);
  // Sets the four texts in index order, so kModeTexts[i] labels enum value i.
  for (int i = 0; i < 4; ++i) mode->SetDisplayText(i, kModeTexts[i]);
  plug->GetParam(kGain)->InitDouble("Gain", 0.0, -40.0, 40.0, 0.1, "dB");
  IParam* power = plug->GetParam(kPower);
  power->InitDouble("Power", 50.0, 0.0, 100.0, 0.1, "%");
  power->SetShapeType(kShapePower);
  power->SetShape(2.0);
  IParam* mid = plug->GetParam(kMidPoint);
  mid->InitDouble("Mid", 25.0, 0.0, 100.0, 0.01, "");
  mid->SetShapeType(kShapeMidPoint);
  mid->SetShape(2.0);
  IParam* freq = plug->GetParam(kFreq);
  freq->InitDouble("Freq", 1000.0, 20.0, 20000.0, 1.0, "Hz");
  freq->SetShapeType(kShapeLog);
  IParam* time = plug->GetParam(kFormatted);
  time->InitDouble("Time", 10.0, 1.0, 1000.0, 0.1, "ms");
  time->mFormatter = TimeFormatter;
  time->mEditor = TimeEditor;
}

}  // namespace testplug

void TestHostBase::BeginInformHostOfParamChange(int idx)
{
  std::lock_guard<std::mutex> lock(mHostLock);
  mHostEvents.push_back({HostEvent::kBegin, idx, 0.0});
}

void TestHostBase::InformHostOfParamChange(int idx, double normalizedValue)
{
  std::lock_guard<std::mutex> lock(mHostLock);
  mHostEvents.push_back({HostEvent::kValue, idx, normalizedValue});
}

void TestHostBase::EndInformHostOfParamChange(int idx)
{
  std::lock_guard<std::mutex> lock(mHostLock);
  mHostEvents.push_back({HostEvent::kEnd, idx, 0.0});
}

void TestHostBase::GetTimeSig(int* numerator, int* denominator)
{
  *numerator = 4;
  *denominator = 4;
}

// The positions and cycle bounds are -1; tempo and metre agree with GetTempo and GetTimeSig.
void TestHostBase::GetTime(double* samplePos, double* tempo, double* musicalPos, double* lastBar,
                           int* numerator, int* denominator, double* cycleStart, double* cycleEnd,
                           bool* transportRunning, bool* transportCycle)
{
  *samplePos = -1.0;
  *tempo = 120.0;
  *musicalPos = -1.0;
  *lastBar = -1.0;
  *numerator = 4;
  *denominator = 4;
  *cycleStart = -1.0;
  *cycleEnd = -1.0;
  *transportRunning = false;
  *transportCycle = false;
}

bool TestHostBase::SendMidiMsg(IMidiMsg* msg)
{
  std::lock_guard<std::mutex> lock(mHostLock);
  mSentMidi.push_back(*msg);
  return true;
}

bool TestHostBase::SendMidiMsgs(std::vector<IMidiMsg>* msgs)
{
  // Each message takes the lock on its own, so a concurrent reader may see only part of a batch.
  for (IMidiMsg& m : *msgs) SendMidiMsg(&m);
  return true;
}

std::vector<HostEvent> TestHostBase::HostEvents()
{
  std::lock_guard<std::mutex> lock(mHostLock);
  return mHostEvents;
}

std::vector<IMidiMsg> TestHostBase::SentMidi()
{
  std::lock_guard<std::mutex> lock(mHostLock);
  return mSentMidi;
}

// Empties the MIDI record as well as the host events.
void TestHostBase::ClearHostEvents()
{
  std::lock_guard<std::mutex> lock(mHostLock);
  mHostEvents.clear();
  mSentMidi.clear();
}
