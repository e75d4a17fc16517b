#pragma once
// A small record shared between one writer (holding the plug lock) and the
// render thread without a lock and without allocation: the reader copies
// the whole record and retries when a write overlapped its copy, so it never
// sees half of an old record and half of a new one.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <type_traits>

template <class T>
class SeqValue
{
  static_assert(std::is_trivially_copyable_v<T>);
  static constexpr std::size_t kWords = (sizeof(T) + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);

public:
  SeqValue() { Store(T{}); }
  explicit SeqValue(const T& v) { Store(v); }

  // One writer at a time (callers hold the plug lock or own the value).
  void Store(const T& v)
  {
    std::uint64_t words[kWords] = {};
    std::memcpy(words, &v, sizeof(T));
    const std::uint32_t s = mSeq.load(std::memory_order_relaxed);
    mSeq.store(s + 1, std::memory_order_relaxed);
    // Release stores keep the odd count ahead of every word (no fences, which
    // ThreadSanitizer cannot follow).
    for (std::size_t i = 0; i < kWords; ++i) mWords[i].store(words[i], std::memory_order_release);
    mSeq.store(s + 2, std::memory_order_release);
  }

  T Load() const
  {
    std::uint64_t words[kWords];
    for (unsigned spins = 0;; ++spins)
    {
      // A write is short; only a writer descheduled mid-write makes us wait.
      if (spins > 64) std::this_thread::yield();
      const std::uint32_t s1 = mSeq.load(std::memory_order_acquire);
      if (s1 & 1u) continue;
      // Acquire loads keep the second count read behind every word.
      for (std::size_t i = 0; i < kWords; ++i) words[i] = mWords[i].load(std::memory_order_acquire);
      if (mSeq.load(std::memory_order_relaxed) == s1) break;
    }
    T v;
    std::memcpy(&v, words, sizeof(T));
    return v;
  }

private:
  std::atomic<std::uint32_t> mSeq{0};
  std::atomic<std::uint64_t> mWords[kWords];
};
