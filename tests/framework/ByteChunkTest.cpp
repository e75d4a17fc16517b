/*
 * Tests ByteChunk serialisation: the exact little-endian byte layout of values and length-prefixed
 * strings, round trips, and how reads behave at and past the end, at negative and extreme
 * positions, and with corrupt string lengths. Each Get or GetStr returns the position after the
 * value or -1, and a failing read must leave its output untouched. The helpers convert between
 * chunks and byte vectors so expected contents can be written as literals.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "ByteChunk.h"

namespace {

std::vector<uint8_t> Bytes(const ByteChunk& c)
{
  return std::vector<uint8_t>(c.GetBytes(), c.GetBytes() + c.Size());
}

ByteChunk FromBytes(std::vector<uint8_t> b)
{
  ByteChunk c;
  c.PutBytes(b.data(), (int)b.size());
  return c;
}

TEST(ByteChunk, LittleEndianLayout)
{
  ByteChunk c;
  int i = 0x01020304;
  char ch = 'z';
  double d = 1.0;
  // Each Put returns the chunk's size after the write, so the values are running totals: 4, then 4
  // + 1, then 5 + 8.
  EXPECT_EQ(c.Put(&i), 4);
  EXPECT_EQ(c.Put(&ch), 5);
  EXPECT_EQ(c.Put(&d), 13);
  EXPECT_EQ(c.PutStr("abc"), 20);
  EXPECT_EQ(c.PutStr(""), 24);
  const std::vector<uint8_t> expected = {
    0x04, 0x03, 0x02, 0x01,                          // int
    'z',                                             // char
    0, 0, 0, 0, 0, 0, 0xF0, 0x3F,                    // 1.0, IEEE 754
    3, 0, 0, 0, 'a', 'b', 'c',                       // string, no terminator
    0, 0, 0, 0,                                      // empty string: the length only
  };
  EXPECT_EQ(Bytes(c), expected);

  ByteChunk other;
  other.PutStr("xy");
  // Another chunk adds its raw bytes, a 4-byte length plus "xy", giving 24 + 6.
  EXPECT_EQ(c.PutChunk(&other), 30);
  EXPECT_EQ(c.PutChunk(&c), 60);  // appending itself doubles it
}

TEST(ByteChunk, ReadsBackWhatWasWritten)
{
  ByteChunk c;
  int i = -7;
  double d = -1234.5;
  char ch = 'q';
  c.Put(&i);
  c.PutStr("hello");
  c.Put(&d);
  c.Put(&ch);
  int ri = 0;
  std::string s;
  double rd = 0;
  char rc = 0;
  int pos = c.Get(&ri, 0);
  pos = c.GetStr(&s, pos);
  pos = c.Get(&rd, pos);
  pos = c.Get(&rc, pos);
  EXPECT_EQ(pos, c.Size());
  EXPECT_EQ(ri, -7);
  EXPECT_EQ(s, "hello");
  EXPECT_EQ(rd, -1234.5);
  EXPECT_EQ(rc, 'q');
}

TEST(ByteChunk, FailingReadsLeaveTheOutputAlone)
{
  ByteChunk c;
  double d = 3.0;
  c.Put(&d);  // exactly 8 bytes
  struct Case { int pos; int expected; };
  // An 8-byte double fits only at position 0: at 1 it would need byte 8, at 8 it starts at the
  // end, and the extreme positions check that the bounds arithmetic does not wrap.
  const Case cases[] = {{0, 8}, {1, -1}, {8, -1}, {-1, -1}, {INT_MIN, -1}, {INT_MAX, -1}};
  for (const Case& k : cases)
  {
    double out = 99.0;
    EXPECT_EQ(c.Get(&out, k.pos), k.expected) << k.pos;
    EXPECT_EQ(out, k.expected < 0 ? 99.0 : 3.0) << k.pos;
  }
  int i = 5;
  EXPECT_EQ(c.Get(&i, 4), 8);
  EXPECT_EQ(c.Get(&i, 5), -1);
  ByteChunk empty;
  EXPECT_EQ(empty.Get(&i, 0), -1);
  EXPECT_EQ(empty.GetBytes(), nullptr);
}

TEST(ByteChunk, GetStrLengthCases)
{
  struct Case
  {
    const char* what;
    std::vector<uint8_t> bytes;
    int pos;
    int expected;
    const char* text;  // string after the read, starting as "old"
  };
  // "runs past the end" returns 4 + 100 = 104 although only 10 bytes follow, and leaves the string
  // alone; "at an offset" reads the length from bytes 1 to 4 (1, 0, 0, 0), then one character,
  // ending at 1 + 4 + 1 = 6.
  const Case cases[] = {
    {"whole string", {2, 0, 0, 0, 'h', 'i'}, 0, 6, "hi"},
    {"zero length keeps the string", {0, 0, 0, 0}, 0, 4, "old"},
    {"runs past the end", {100, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0, 104, "old"},
    {"negative length fails", {0xFF, 0xFF, 0xFF, 0xFF, 'x'}, 0, -1, "old"},
    {"most negative length fails", {0, 0, 0, 0x80}, 0, -1, "old"},
    {"end beyond the int range fails", {0xFF, 0xFF, 0xFF, 0x7F}, 0, -1, "old"},
    {"short length field", {1, 0, 0}, 0, -1, "old"},
    {"negative position", {1, 0, 0, 0, 'a'}, -1, -1, "old"},
    {"at an offset", {9, 1, 0, 0, 0, 'a'}, 1, 6, "a"},
  };
  for (const Case& c : cases)
  {
    ByteChunk chunk = FromBytes(c.bytes);
    std::string s = "old";
    EXPECT_EQ(chunk.GetStr(&s, c.pos), c.expected) << c.what;
    EXPECT_EQ(s, c.text) << c.what;
  }

  // After a string that runs over the end every later read fails.
  ByteChunk chunk = FromBytes({100, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  std::string s;
  int i = 0;
  EXPECT_EQ(chunk.Get(&i, chunk.GetStr(&s, 0)), -1);
}

TEST(ByteChunk, ResizeKeepsTheHeadAndZerosTheTail)
{
  ByteChunk c = FromBytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  // Resize returns the previous size; growing pads with zeros, and a negative size leaves the
  // chunk empty.
  EXPECT_EQ(c.Resize(16), 10);
  EXPECT_EQ(Bytes(c), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(c.Resize(4), 16);
  EXPECT_EQ(Bytes(c), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(c.Resize(-3), 4);
  EXPECT_EQ(c.Size(), 0);
  c.PutStr("x");
  c.Clear();
  EXPECT_EQ(c.Size(), 0);
}

TEST(ByteChunk, RandomBytesNeverReadOutside)
{
  // Reads over every position of pseudo-random chunks must stay in bounds
  // (the sanitizer build checks the memory side).
  uint32_t seed = 12345;
  for (int round = 0; round < 200; ++round)
  {
    std::vector<uint8_t> b((size_t)(round % 23));
    // A linear congruential step keeps the data repeatable, taking its top byte, while chunk sizes
    // cycle from 0 to 22 bytes.
    for (auto& x : b) x = (uint8_t)((seed = seed * 1664525u + 1013904223u) >> 24);
    ByteChunk c = FromBytes(b);
    // Positions run two past each end to cover reads that start before and after the data.
    for (int pos = -2; pos <= c.Size() + 2; ++pos)
    {
      std::string s;
      int r = c.GetStr(&s, pos);
      // GetStr may report an end beyond Size, as in the runs-past-the-end case, so only a lower
      // bound is checked; Get must end exactly 8 later and inside the chunk.
      EXPECT_TRUE(r == -1 || r >= pos + 4);
      double d;
      int rd = c.Get(&d, pos);
      EXPECT_TRUE(rd == -1 || (rd == pos + 8 && rd <= c.Size()));
    }
  }
}

}  // namespace
