#pragma once
// State data ("data" of the class info: a 32-bit length and the JSON
// document) damaged the ways files get damaged: a changed length (one
// corrupted byte, a hand edit that did not fix it), values JSON does not
// have, bytes after the document, bad UTF-8, nesting far deeper than any
// state. Every one must be refused whole.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kztest {

struct DamagedState {
  std::string what;
  std::vector<uint8_t> data;
};

inline std::vector<uint8_t> StateData(const std::string& text, int32_t length) {
  std::vector<uint8_t> d(4);
  std::memcpy(d.data(), &length, 4);
  d.insert(d.end(), text.begin(), text.end());
  return d;
}

// `good`: state data a plug-in wrote, naming "IN - Gain".
inline std::vector<DamagedState> DamagedStates(const std::vector<uint8_t>& good) {
  const std::string text(good.begin() + 4, good.end());
  const int32_t n = (int32_t)text.size();
  const std::string key = "\"IN - Gain\": ";
  const size_t at = text.find(key) + key.size();
  const size_t end = text.find_first_of(",\n}", at);
  const std::string value = text.substr(at, end - at);
  auto withValue = [&](const std::string& v) { return text.substr(0, at) + v + text.substr(end); };

  std::vector<DamagedState> cases;
  // "3" typed over as "3.5" in an editor that knows nothing of the length.
  cases.push_back({"hand edit, length not fixed", StateData(withValue(value + ".5"), n)});
  std::vector<uint8_t> flipped = good;
  flipped[1] ^= 0x01;  // 256 more than there is
  cases.push_back({"corrupted length byte", flipped});
  cases.push_back({"length four short", StateData(text, n - 4)});
  cases.push_back({"negative length", StateData(text, -5)});
  cases.push_back({"length past the end", StateData(text, 0x7FFFFFFF)});
  const std::string nan = withValue("NaN");
  cases.push_back({"NaN value", StateData(nan, (int32_t)nan.size())});
  const std::string trailing = text + "garbage";
  cases.push_back({"trailing bytes", StateData(trailing, (int32_t)trailing.size())});
  std::string utf8 = text;
  utf8.insert(utf8.find("\"presetName\": \"") + 15, "\xff\xfe");
  cases.push_back({"bad UTF-8", StateData(utf8, (int32_t)utf8.size())});
  const std::string deep = std::string(100000, '[') + text + std::string(100000, ']');
  cases.push_back({"100,000-deep nesting", StateData(deep, (int32_t)deep.size())});
  return cases;
}

}  // namespace kztest
