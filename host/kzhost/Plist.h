#pragma once
// A small XML property-list reader and writer: the format in which hosts
// store a plug-in's class info (.aupreset files).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kzhost {

struct PlistValue {
  enum class Type { Integer, Real, String, Data, Bool, Dict, Array };
  Type type = Type::Dict;
  int64_t integer = 0;
  double real = 0;
  bool boolean = false;
  std::string string;
  std::vector<uint8_t> data;
  std::vector<std::pair<std::string, PlistValue>> dict;  // keys in file order
  std::vector<PlistValue> array;

  static PlistValue Int(int64_t v);
  static PlistValue Str(std::string v);
  static PlistValue Bytes(std::vector<uint8_t> v);
  // Null when absent or when the value is not a dictionary.
  const PlistValue* Find(const std::string& key) const;
};

std::string WritePlistXml(const PlistValue& root);
// Refuses anything malformed with a message; nesting is bounded.
bool ParsePlistXml(const std::string& text, PlistValue& root, std::string& error);

std::string Base64Encode(const std::vector<uint8_t>& bytes);
bool Base64Decode(const std::string& text, std::vector<uint8_t>& out);

}  // namespace kzhost
