#pragma once
// Growable byte buffer that carries every piece of plug-in state.
// Values are stored as their raw native (little-endian) bytes, without
// padding; strings as a 32-bit length followed by the bytes, no zero.
// Readers take a position and return the next one, or -1; a negative
// position makes every later read fail, so a caller can chain reads and
// test only the last result.

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

class ByteChunk
{
public:
  static constexpr int kGranularity = 4096;

  ByteChunk() = default;

  // Appends sizeof(T) bytes; returns the new size, or -1 when the chunk
  // cannot grow (nothing is written then).
  template <class T>
  int Put(const T* p)
  {
    static_assert(std::is_trivially_copyable_v<T>);
    return PutBytes(p, (int)sizeof(T));
  }

  // Reads sizeof(T) bytes at pos into *out; returns pos + sizeof(T), or -1
  // (out untouched) for a negative position or too few bytes.
  template <class T>
  int Get(T* out, int pos) const
  {
    static_assert(std::is_trivially_copyable_v<T>);
    if (pos < 0 || (std::size_t)pos > mBytes.size() || mBytes.size() - (std::size_t)pos < sizeof(T))
      return -1;
    std::memcpy(out, mBytes.data() + pos, sizeof(T));
    return pos + (int)sizeof(T);
  }

  int PutBytes(const void* data, int n);
  int PutStr(const char* text);
  int PutChunk(const ByteChunk* other);

  // Reads a length-prefixed string. A positive length whose bytes are all
  // inside the chunk sets *out; any other non-negative length leaves *out
  // unchanged. Returns pos + 4 + length (past the end when the string runs
  // over it, so the next read fails), or -1 for a bad position, a negative
  // length or an end beyond the integer range.
  int GetStr(std::string* out, int pos) const;

  int Size() const { return (int)mBytes.size(); }
  // Sets the size to n bytes (negative counts as 0), keeping the first
  // bytes and zeroing the new ones; returns the old size.
  int Resize(int n);
  void Clear() { mBytes.clear(); }
  uint8_t* GetBytes() { return mBytes.empty() ? nullptr : mBytes.data(); }
  const uint8_t* GetBytes() const { return mBytes.empty() ? nullptr : mBytes.data(); }

  bool IsEqual(const ByteChunk& other) const { return mBytes == other.mBytes; }

private:
  bool Reserve(std::size_t n);
  std::vector<uint8_t> mBytes;
};
