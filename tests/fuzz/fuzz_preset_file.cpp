// The preset file reader: header checks, the state block and the state
// document behind it, for any bytes.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ByteChunk.h"
#include "VLPresetFile.h"
#include "vl_statedoc.h"

namespace {

// The identifier packs four characters into one 32-bit value, the first character in the highest
// byte; every accepted header must carry it in header[1].
constexpr int32_t kId = ('v' << 24) | ('l' << 16) | ('D' << 8) | '1';
// Every accepted header must have header[2] no greater than this.
constexpr int32_t kOwnVersion = 10019;

void Require(bool condition)
{
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // Inputs past the reader's size limit are skipped, which also keeps the int cast passed to
  // PutBytes in range.
  if (size > (size_t)vlpreset::kMaxFileSize) return 0;
  ByteChunk chunk;
  if (size) chunk.PutBytes(data, (int)size);
  // Each input is read twice, once with factoryTest off and once on, and both runs must keep the
  // same bounds.
  for (bool factoryTest : {false, true})
  {
    int32_t header[5] = {0, 0, 0, 0, 0};
    std::string name;
    int offset = vlpreset::CheckHeader(chunk, kId, kOwnVersion, factoryTest, header, &name);
    // A negative result, at least -2, means the header was refused; anything else is an offset
    // inside the file.
    Require(offset >= -2 && offset <= (int)size);
    if (offset < 0) continue;
    Require(size > (size_t)vlpreset::kHeaderSize && header[1] == kId && header[2] <= kOwnVersion);
    Require(name.size() + vlpreset::kHeaderSize <= size);
    int32_t length = 0;
    if (!vlpreset::StateFits(chunk, offset, &length)) continue;
    // StateFits must prove that the 4-byte length and the state bytes after it lie inside the
    // file, so the view built next never reads past the chunk.
    Require((size_t)offset + 4 + (size_t)length <= size);
    std::string_view text(reinterpret_cast<const char*>(chunk.GetBytes()) + offset + 4, (size_t)length);
    if (auto doc = vlParseStateDoc(text))
    {
      vlStatePresetName(*doc);
      int n = 0;
      vlForEachStateParam(*doc, [&](const std::string&, const double* v) { n += v != nullptr; });
    }
  }
  return 0;
}
