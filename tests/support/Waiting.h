#pragma once
// Tests wait for the condition they need or count events, never for a time.
// The guard here only stops a hang: long enough for a ThreadSanitizer build
// on a two-core machine running twice as many test programs as cores, so
// reaching it means something hangs.

#include <chrono>
#include <thread>

namespace kztest {

constexpr double kHangSeconds = 120;

// Polls until the condition holds; false only when the guard ran out first.
// Yields at first, then polls at short intervals, so that the threads being
// waited for get the processor on a busy machine.
template <class F>
bool WaitUntil(F&& done, double guardSeconds = kHangSeconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(guardSeconds);
  for (int i = 0; !done(); ++i) {
    if (std::chrono::steady_clock::now() >= end) return done();
    if (i < 100)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::microseconds(i < 2000 ? 50 : 1000));
  }
  return true;
}

// The guard as a time of its own, for a loop that goes on until enough has
// happened on another thread, or a wait on a descriptor.
class HangGuard {
public:
  explicit HangGuard(double guardSeconds = kHangSeconds)
      : mEnd(std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                    std::chrono::duration<double>(guardSeconds))) {}
  bool Passed() const { return std::chrono::steady_clock::now() >= mEnd; }
  // What is left of it, rounded up; 0 once it has passed.
  int MillisecondsLeft() const {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(mEnd - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
  }

private:
  std::chrono::steady_clock::time_point mEnd;
};

}  // namespace kztest
