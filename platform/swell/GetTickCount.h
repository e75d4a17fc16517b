#pragma once
// Millisecond tick counter: an unsigned 32-bit count that wraps after about
// 49.7 days. Compare ticks by their difference, never by < or >.

#include <cstdint>

extern "C" {
uint32_t GetTickCount(void);
}

typedef uint32_t (*TickCountSource)(void);

// Replaces the clock behind GetTickCount (tests drive time with it); null
// restores the system's monotonic clock. Returns the previous source (null
// for the system clock). Process-wide.
TickCountSource SetTickCountSource(TickCountSource source);

// True when tick a lies at or before tick b, across the wrap.
inline bool TickAtOrBefore(uint32_t a, uint32_t b)
{
  return (int32_t)(b - a) >= 0;
}
