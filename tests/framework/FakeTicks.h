#pragma once
// Drives the millisecond tick counter from a test for as long as it lives.

#include <atomic>
#include <cstdint>

#include "swell/GetTickCount.h"

class FakeTicks
{
public:
  explicit FakeTicks(uint64_t start = 1000) { Now().store(start); mPrev = SetTickCountSource(&Read); }
  ~FakeTicks() { SetTickCountSource(mPrev); }
  void Set(uint64_t t) { Now().store(t); }
  void Advance(uint64_t ms) { Now().fetch_add(ms); }

private:
  static std::atomic<uint64_t>& Now()
  {
    static std::atomic<uint64_t> now{0};
    return now;
  }
  static uint64_t Read() { return Now().load(); }
  TickCountSource mPrev;
};
