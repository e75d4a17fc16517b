/*
 * Implements the growth and string parts of ByteChunk. Every append ends in PutBytes, which first
 * asks Reserve for room; Reserve rounds capacity up to kGranularity blocks and refuses anything
 * past INT_MAX, so every size fits the int results. PutStr writes an int length and then the
 * bytes, which GetStr reads back.
 */
#include "ByteChunk.h"

#include <climits>
#include <new>

bool ByteChunk::Reserve(std::size_t n)
{
  // Sizes and positions are returned as int, so a chunk is never allowed to exceed INT_MAX bytes.
  if (n > (std::size_t)INT_MAX) return false;
  if (n <= mBytes.capacity()) return true;
  // Grow in whole blocks so that runs of small appends rarely reallocate.
  std::size_t cap = (n + kGranularity - 1) / kGranularity * kGranularity;
  try
  {
    mBytes.reserve(cap);
  }
  catch (...)
  {
    // An allocation failure becomes false rather than an exception, so callers return -1 with the
    // contents unchanged.
    return false;
  }
  return true;
}

int ByteChunk::PutBytes(const void* data, int n)
{
  if (n < 0 || (n > 0 && !data)) return -1;
  std::size_t newSize = mBytes.size() + (std::size_t)n;
  if (!Reserve(newSize)) return -1;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  mBytes.insert(mBytes.end(), p, p + n);
  return (int)mBytes.size();
}

int ByteChunk::PutStr(const char* text)
{
  std::size_t len = text ? std::strlen(text) : 0;
  if (len > (std::size_t)INT_MAX) return -1;
  int n = (int)len;
  // Both parts or nothing, so a failed append never leaves half a string.
  if (!Reserve(mBytes.size() + sizeof(int) + len)) return -1;
  // Once capacity is reserved, neither append can run out of room.
  Put(&n);
  return PutBytes(text, n);
}

int ByteChunk::PutChunk(const ByteChunk* other)
{
  if (!other) return Size();
  if (other == this)
  {
    // A chunk appended to itself is copied first, because inserting a vector's own range would
    // read storage that is being grown.
    std::vector<uint8_t> copy(mBytes);
    return PutBytes(copy.data(), (int)copy.size());
  }
  return PutBytes(other->mBytes.data(), (int)other->mBytes.size());
}

int ByteChunk::GetStr(std::string* out, int pos) const
{
  int len = 0;
  int start = Get(&len, pos);
  if (start < 0 || len < 0) return -1;
  if ((long long)start + len > INT_MAX) return -1;
  // When the bytes run past the end, *out is left alone, but the returned position is still past
  // the end, so the next Get fails.
  if (len > 0 && (std::size_t)start + (std::size_t)len <= mBytes.size() && out)
    out->assign(reinterpret_cast<const char*>(mBytes.data()) + start, (std::size_t)len);
  return start + len;
}

int ByteChunk::Resize(int n)
{
  int old = Size();
  if (n < 0) n = 0;
  if (!Reserve((std::size_t)n)) return old;
  mBytes.resize((std::size_t)n, 0);
  return old;
}
