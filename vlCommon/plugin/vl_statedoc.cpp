#include "vl_statedoc.h"

#include <charconv>
#include <climits>
#include <cmath>

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

long long toCount(double v) {
  if (!(v > -9.2e18)) return LLONG_MIN;  // NaN counts as nothing
  if (v > 9.2e18) return LLONG_MAX;
  return static_cast<long long>(v);
}

// Collects the top-level members in document order. Values nested deeper
// than the top-level object are passed over.
class Collector final : public nlohmann::json_sax<json> {
public:
  VLStateDoc doc;
  bool isObject = false;

  bool null() override { return scalar(std::nullopt, nullptr); }
  bool boolean(bool) override { return scalar(std::nullopt, nullptr); }
  bool number_integer(number_integer_t v) override { return scalar(static_cast<double>(v), nullptr); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(static_cast<double>(v), nullptr); }
  bool number_float(number_float_t v, const string_t& text) override {
    // Read again from the token so no locale can touch the value. The lexer
    // hands the token over with the locale's decimal point in place of '.'.
    std::string token = text;
    for (char& c : token)
      if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == 'e' || c == 'E')) c = '.';
    std::optional<double> d = vlReadLeadingNumber(token);
    return scalar(d ? d : (std::isfinite(v) ? std::optional<double>(v) : std::nullopt), nullptr);
  }
  bool string(string_t& s) override { return scalar(vlReadLeadingNumber(s), &s); }
  bool binary(binary_t&) override { return scalar(std::nullopt, nullptr); }

  bool start_object(std::size_t) override {
    if (mDepth == 0) isObject = true;
    else if (mDepth == 1) member(std::nullopt, nullptr);
    ++mDepth;
    return true;
  }
  bool end_object() override {
    --mDepth;
    return true;
  }
  bool start_array(std::size_t) override {
    if (mDepth == 0) return false;  // top level must be an object
    if (mDepth == 1) member(std::nullopt, nullptr);
    ++mDepth;
    return true;
  }
  bool end_array() override {
    --mDepth;
    return true;
  }
  bool key(string_t& k) override {
    if (mDepth == 1) mKey = k;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

private:
  bool scalar(std::optional<double> v, const std::string* text) {
    if (mDepth == 0) return false;  // a bare value at the top level
    if (mDepth == 1) member(v, text);
    return true;
  }

  // "version" and "presetName" count wherever they stand (the first of
  // each); after "numParams" they are also counted members like any other.
  void member(std::optional<double> v, const std::string* text) {
    if (mKey == "version" && !doc.hasVersion) {
      doc.hasVersion = true;
      doc.version = v ? toCount(*v) : 0;
    } else if (mKey == "presetName" && !mSeenPresetName) {
      mSeenPresetName = true;
      if (text) doc.presetName = *text;
    }
    if (mSeenNumParams) {
      doc.afterNumParams.push_back({mKey, v});
    } else if (mKey == "numParams") {
      mSeenNumParams = true;
      doc.hasNumParams = true;
      doc.numParams = v ? toCount(*v) : 0;
    }
  }

  int mDepth = 0;
  std::string mKey;
  bool mSeenNumParams = false;
  bool mSeenPresetName = false;
};

}  // namespace

std::optional<VLStateDoc> vlParseStateDoc(std::string_view text) {
  if (text.empty()) return std::nullopt;
  Collector c;
  bool ok = false;
  try {
    ok = json::sax_parse(text.begin(), text.end(), &c, json::input_format_t::json, true);
  } catch (...) {
    ok = false;
  }
  if (!ok || !c.isObject) return std::nullopt;
  return std::move(c.doc);
}

std::string vlStatePresetName(const VLStateDoc& doc) {
  if (doc.version < 2) return "unsupported";
  return doc.presetName ? *doc.presetName : std::string("not set");
}

std::string vlNumberText(double v) {
  if (!std::isfinite(v)) v = 0.0;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::optional<double> vlReadLeadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  if (i < text.size() && text[i] == '+') ++i;
  // from_chars would take "inf" and "nan"; only digits, a sign or a point start a number.
  if (i >= text.size()) return std::nullopt;
  const char c0 = text[i];
  if (!(c0 == '-' || c0 == '.' || (c0 >= '0' && c0 <= '9'))) return std::nullopt;
  double v = 0.0;
  auto r = std::from_chars(text.data() + i, text.data() + text.size(), v, std::chars_format::general);
  if (r.ec != std::errc() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string vlWriteStateDoc(std::string_view presetName, const std::vector<VLStateValue>& values) {
  auto quoted = [](std::string_view s) {
    return json(std::string(s)).dump(-1, ' ', false, json::error_handler_t::replace);
  };
  std::string out = "{\n  \"version\": 2,\n  \"presetName\": ";
  out += quoted(presetName);
  out += ",\n  \"numParams\": ";
  out += std::to_string(values.size());
  for (const auto& v : values) {
    out += ",\n  ";
    out += quoted(v.name);
    out += ": ";
    out += vlNumberText(v.value);
  }
  out += "\n}\n";
  return out;
}
