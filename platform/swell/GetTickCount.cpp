/*
 * Serves millisecond tick counts from a replaceable source, falling back to the steady clock. The
 * 32-bit count is the low half of the 64-bit one, which is why it wraps.
 */
#include "swell/GetTickCount.h"

#include <atomic>
#include <chrono>

namespace {
std::atomic<TickCountSource> gSource{nullptr};

uint64_t SystemTicks()
{
  using namespace std::chrono;
  return (uint64_t)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

extern "C" uint64_t GetTickCount64(void)
{
  // The acquire load pairs with the exchange in SetTickCountSource, so a newly installed source is
  // seen whole.
  TickCountSource src = gSource.load(std::memory_order_acquire);
  return src ? src() : SystemTicks();
}

extern "C" uint32_t GetTickCount(void)
{
  return (uint32_t)GetTickCount64();
}

TickCountSource SetTickCountSource(TickCountSource source)
{
  return gSource.exchange(source, std::memory_order_acq_rel);
}
