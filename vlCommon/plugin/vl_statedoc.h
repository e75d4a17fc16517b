#pragma once

// The state document of the product line's plug-ins: one JSON object
//   {"version": 2, "presetName": "...", "numParams": n, "<param name>": value, ...}
// with the parameters in index order. The reader keeps the members' order
// and duplicates (the parameters are the members after "numParams", counted
// by position), which a map-based JSON tree would lose; it is built on the
// SAX interface of nlohmann-json. Numbers are written and read without the
// locale, and never written non-finite.
//
// No framework types here, so the fuzz target links this alone.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VLStateMember {
  std::string name;
  // The member's number; a string holding a leading decimal number counts as
  // that number. Empty for anything else (true, false, null, an object, an
  // array, a string without a number) and for non-finite numbers.
  std::optional<double> value;
};

struct VLStateDoc {
  bool hasVersion = false;
  long long version = 0;
  std::optional<std::string> presetName;  // only when "presetName" is a string
  bool hasNumParams = false;
  long long numParams = 0;
  // Every top-level member after the first "numParams", in document order.
  std::vector<VLStateMember> afterNumParams;
};

// Parses the document text; empty when it is not JSON or not an object.
std::optional<VLStateDoc> vlParseStateDoc(std::string_view text);

// The preset name the reader reports for a parsed document with "version":
// the "presetName" text (or "not set") for version 2 or later, "unsupported"
// before that.
std::string vlStatePresetName(const VLStateDoc& doc);

// Walks the members that count as parameters (the first numParams members
// after "numParams"), calling f(name, value) for each; value is null for a
// member without a number.
template <typename F>
void vlForEachStateParam(const VLStateDoc& doc, F&& f) {
  if (!doc.hasVersion || !doc.hasNumParams || doc.numParams <= 0) return;
  const std::size_t k = static_cast<std::size_t>(doc.numParams);
  for (std::size_t i = 0; i < doc.afterNumParams.size() && i < k; ++i) {
    const auto& m = doc.afterNumParams[i];
    f(m.name, m.value ? &*m.value : static_cast<const double*>(nullptr));
  }
}

// Writer: the document text for a preset name and (name, value) pairs in
// index order. Non-finite values are written as 0.
struct VLStateValue {
  std::string_view name;
  double value;
};
std::string vlWriteStateDoc(std::string_view presetName, const std::vector<VLStateValue>& values);

// Locale-free number text: the shortest form that reads back to the same
// double.
std::string vlNumberText(double v);
// Reads a leading decimal number (after blanks), locale-free; empty when the
// text does not start with one or it is not finite.
std::optional<double> vlReadLeadingNumber(std::string_view text);
