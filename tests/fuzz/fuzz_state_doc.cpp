// The state document reader: any input is read without a crash or a
// non-finite value, and whatever it reads is written and read back to the
// same members.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "vl_statedoc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto doc = vlParseStateDoc(text);
  if (!doc) return 0;
  (void)vlStatePresetName(*doc);
  std::vector<std::string> names;
  std::vector<VLStateValue> values;
  names.reserve(doc->afterNumParams.size());
  for (const auto& m : doc->afterNumParams) {
    if (m.value && !std::isfinite(*m.value)) std::abort();
    if (!m.value) continue;
    names.push_back(m.name);
  }
  std::size_t n = 0;
  for (const auto& m : doc->afterNumParams)
    if (m.value) values.push_back({names[n++], *m.value});
  const std::string written = vlWriteStateDoc(doc->presetName ? *doc->presetName : "", values);
  const auto again = vlParseStateDoc(written);
  if (!again || again->version != 2 || again->numParams != (long long)values.size() ||
      again->afterNumParams.size() != values.size())
    std::abort();
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto& m = again->afterNumParams[i];
    // Names may have lost invalid UTF-8 on the way; values never change.
    if (!m.value || *m.value != values[i].value) std::abort();
  }
  return 0;
}
