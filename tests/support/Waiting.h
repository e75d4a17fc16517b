#pragma once
// Tests wait for the condition they need or count events, never for a time.
// The deadline here is only a hang guard: long enough for a ThreadSanitizer
// build on a two-core machine running twice as many test programs as cores,
// so reaching it means something hangs.

#include <chrono>
#include <thread>

namespace kzwait {

inline constexpr std::chrono::seconds kHangGuard{120};

// Polls `done` until it holds; false when the hang guard passes first.
// Yields at first, then polls at short intervals, so that the threads being
// waited for get the processor on a busy machine.
template <typename F>
bool Until(F&& done, std::chrono::steady_clock::duration guard = kHangGuard) {
  const auto end = std::chrono::steady_clock::now() + guard;
  for (int i = 0; !done(); ++i) {
    if (std::chrono::steady_clock::now() >= end) return done();
    if (i < 100)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::microseconds(i < 2000 ? 50 : 1000));
  }
  return true;
}

// For a loop that goes on until enough has happened on another thread: the
// hang guard as a deadline of its own.
class Deadline {
public:
  explicit Deadline(std::chrono::steady_clock::duration guard = kHangGuard)
      : mEnd(std::chrono::steady_clock::now() + guard) {}
  bool Passed() const { return std::chrono::steady_clock::now() >= mEnd; }

private:
  std::chrono::steady_clock::time_point mEnd;
};

}  // namespace kzwait
