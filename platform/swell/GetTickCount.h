#pragma once
// Millisecond tick counters. GetTickCount is an unsigned 32-bit count that
// wraps after about 49.7 days: compare its ticks by their difference, never
// by < or >. GetTickCount64 is the same clock in 64 bits and does not wrap.

#include <cstdint>

extern "C" {
uint32_t GetTickCount(void);
uint64_t GetTickCount64(void);
}

typedef uint64_t (*TickCountSource)(void);

// Replaces the clock behind both counters (tests drive time with it); null
// restores the system's monotonic clock. Returns the previous source (null
// for the system clock). Process-wide.
TickCountSource SetTickCountSource(TickCountSource source);

// True when tick a lies at or before tick b, across the wrap.
inline bool TickAtOrBefore(uint32_t a, uint32_t b)
{
  return (int32_t)(b - a) >= 0;
}
