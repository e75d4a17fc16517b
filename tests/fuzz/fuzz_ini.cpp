// The profile file reader: any bytes parse and serialise back unchanged; a
// key set in them reads back, and refused texts never change the document.

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "swell/swell_profile.h"

namespace {

void Require(bool condition)
{
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string text(reinterpret_cast<const char*>(data), size);
  KZIniDocument doc = KZIniDocument::Parse(text);
  Require(doc.Serialize() == text);

  // Section, key and value from the first bytes of the input, so the fuzzer
  // also tries texts that would break the file's structure.
  std::string pieces[3];
  std::size_t pos = 0;
  for (int i = 0; i < 3; ++i)
  {
    std::size_t len = pos < size ? data[pos++] % 16 : 0;
    len = std::min(len, size - std::min(size, pos));
    pieces[i] = text.substr(std::min(pos, size), len);
    pos += len;
  }
  for (const std::string& section : {pieces[0], std::string("KZMS1XL")})
  {
    for (const std::string& key : {pieces[1], std::string("UserPresetFolder")})
    {
      std::string before;
      doc.Get(section, key, &before);
      KZIniDocument changed = doc;
      if (changed.Set(section, key, pieces[2]))
      {
        KZIniDocument again = KZIniDocument::Parse(changed.Serialize());
        std::string value;
        Require(again.Get(section, key, &value) && value == pieces[2]);
        Require(again.Serialize() == changed.Serialize());
      }
      else
      {
        Require(changed.Serialize() == text);
      }
      changed.RemoveKey(section, key);
      Require(!KZIniDocument::Parse(changed.Serialize()).Get(section, key, nullptr) || !KZIniDocument::ValidKey(key) ||
              !KZIniDocument::ValidSection(section));
    }
  }
  return 0;
}
