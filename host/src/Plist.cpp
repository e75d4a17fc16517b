/*
 * Converts between a PlistValue tree and XML property-list text. WritePlistXml adds the fixed
 * header and writes each value recursively, indented with tabs; data is written as base64 in
 * 68-character lines. ParsePlistXml runs a small recursive-descent Parser. It skips the prolog,
 * requires a <plist> element around exactly one value, and limits nesting to 64 levels.
 * Dictionaries keep keys in document order as a list of pairs, so duplicate keys survive parsing.
 * Parse errors report the first message raised.
 */
#include "kzhost/Plist.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kzhost {

// Each factory sets only the type and its matching member; every other member keeps its default.
PlistValue PlistValue::Int(int64_t v) {
  PlistValue p;
  p.type = Type::Integer;
  p.integer = v;
  return p;
}

PlistValue PlistValue::Str(std::string v) {
  PlistValue p;
  p.type = Type::String;
  p.string = std::move(v);
  return p;
}

PlistValue PlistValue::Bytes(std::vector<uint8_t> v) {
  PlistValue p;
  p.type = Type::Data;
  p.data = std::move(v);
  return p;
}

// Searches linearly in insertion order, so with duplicate keys the first wins. A non-dictionary
// yields null.
const PlistValue* PlistValue::Find(const std::string& key) const {
  if (type != Type::Dict) return nullptr;
  for (const auto& [k, v] : dict)
    if (k == key) return &v;
  return nullptr;
}

namespace {

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Only &, < and > are escaped, which is enough for element text since nothing is written into
// attributes.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// Children sit one tab deeper than their container, and so do the <key> lines of a dictionary.
void WriteValue(const PlistValue& v, int depth, std::string& out) {
  const std::string ind(static_cast<size_t>(depth), '\t');
  switch (v.type) {
    case PlistValue::Type::Integer:
      out += ind + "<integer>" + std::to_string(v.integer) + "</integer>\n";
      break;
    case PlistValue::Type::Real: {
      char buf[64];
      // 17 significant digits are enough for any double to read back as the same value.
      std::snprintf(buf, sizeof buf, "%.17g", v.real);
      out += ind + "<real>" + buf + "</real>\n";
      break;
    }
    case PlistValue::Type::String:
      out += ind + "<string>" + Escape(v.string) + "</string>\n";
      break;
    case PlistValue::Type::Bool:
      out += ind + (v.boolean ? "<true/>\n" : "<false/>\n");
      break;
    case PlistValue::Type::Data: {
      out += ind + "<data>\n";
      const std::string b = Base64Encode(v.data);
      // The base64 text is split into 68-character lines, each with the element's indentation.
      for (size_t i = 0; i < b.size(); i += 68) out += ind + b.substr(i, 68) + "\n";
      out += ind + "</data>\n";
      break;
    }
    case PlistValue::Type::Dict:
      out += ind + "<dict>\n";
      for (const auto& [k, e] : v.dict) {
        out += ind + "\t<key>" + Escape(k) + "</key>\n";
        WriteValue(e, depth + 1, out);
      }
      out += ind + "</dict>\n";
      break;
    case PlistValue::Type::Array:
      out += ind + "<array>\n";
      for (const auto& e : v.array) WriteValue(e, depth + 1, out);
      out += ind + "</array>\n";
      break;
  }
}

class Parser {
 public:
  explicit Parser(const std::string& t) : s(t) {}

  bool Document(PlistValue& root, std::string& error) {
    // Prolog: XML declaration, doctype and comments before <plist>.
    for (;;) {
      SkipSpace();
      if (Starts("<?")) {
        if (!SkipPast("?>")) return Fail("unterminated XML declaration", error);
      } else if (Starts("<!--")) {
        if (!SkipPast("-->")) return Fail("unterminated comment", error);
      } else if (Starts("<!")) {
        if (!SkipPast(">")) return Fail("unterminated document type", error);
      } else {
        break;
      }
    }
    std::string tag;
    bool empty = false;
    // The root must be a non-empty <plist> tag; its attributes are ignored.
    if (!OpenTag(tag, empty) || tag != "plist" || empty) return Fail("no <plist> element", error);
    if (!Value(root, 0, error)) return false;
    SkipSpaceAndComments();
    if (!CloseTag("plist")) return Fail("missing </plist>", error);
    return true;
  }

 private:
  // Only a reference is kept, so the text must outlive the parser. p is the read cursor into it.
  const std::string& s;
  size_t p = 0;

  // Only the first message is kept, so the innermost cause survives the outer failures it sets
  // off.
  static bool Fail(const char* what, std::string& error) {
    if (error.empty()) error = what;
    return false;
  }
  bool Starts(const char* lit) const { return s.compare(p, std::strlen(lit), lit) == 0; }
  bool SkipPast(const char* lit) {
    const size_t q = s.find(lit, p);
    if (q == std::string::npos) return false;
    p = q + std::strlen(lit);
    return true;
  }
  void SkipSpace() {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t' || s[p] == '\n' || s[p] == '\r')) ++p;
  }
  void SkipSpaceAndComments() {
    for (;;) {
      SkipSpace();
      if (Starts("<!--")) {
        // An unterminated comment consumes the rest of the text.
        if (!SkipPast("-->")) p = s.size();
      } else {
        return;
      }
    }
  }
  // Reads "<name attr...>" or "<name/>"; attributes are ignored.
  bool OpenTag(std::string& name, bool& empty) {
    SkipSpaceAndComments();
    // Closing tags are refused here so that the caller's loop can try CloseTag instead.
    if (p >= s.size() || s[p] != '<' || (p + 1 < s.size() && s[p + 1] == '/')) return false;
    const size_t close = s.find('>', p);
    if (close == std::string::npos) return false;
    std::string inner = s.substr(p + 1, close - p - 1);
    p = close + 1;
    // "<true/>" gives inner "true/", so empty is true and the name is "true". For "<plist
    // version=\"1.0\">" the name is "plist".
    empty = !inner.empty() && inner.back() == '/';
    if (empty) inner.pop_back();
    const size_t sp = inner.find_first_of(" \t\r\n");
    name = inner.substr(0, sp);
    return !name.empty();
  }
  bool CloseTag(const char* name) {
    SkipSpaceAndComments();
    const std::string want = std::string("</") + name + ">";
    if (s.compare(p, want.size(), want) != 0) return false;
    p += want.size();
    return true;
  }
  // Text up to the next '<', with entities decoded.
  bool Text(std::string& out) {
    // Fails if no '<' follows; every entity must end before that '<'.
    const size_t end = s.find('<', p);
    if (end == std::string::npos) return false;
    out.clear();
    for (size_t i = p; i < end; ++i) {
      if (s[i] != '&') {
        out += s[i];
        continue;
      }
      const size_t semi = s.find(';', i);
      if (semi == std::string::npos || semi > end) return false;
      const std::string ent = s.substr(i + 1, semi - i - 1);
      if (ent == "amp") out += '&';
      else if (ent == "lt") out += '<';
      else if (ent == "gt") out += '>';
      else if (ent == "quot") out += '"';
      else if (ent == "apos") out += '\'';
      else if (ent.size() > 1 && ent[0] == '#') {
        const bool hex = ent[1] == 'x' || ent[1] == 'X';
        char* endp = nullptr;
        errno = 0;
        const unsigned long cp = std::strtoul(ent.c_str() + (hex ? 2 : 1), &endp, hex ? 16 : 10);
        // Rejects trailing junk, zero, and values above U+10FFFF. "&#x41;" gives 'A'.
        if (errno || *endp || cp == 0 || cp > 0x10FFFF) return false;
        AppendUtf8(static_cast<uint32_t>(cp), out);
      } else {
        return false;
      }
      i = semi;
    }
    p = end;
    return true;
  }
  // Encodes a code point as UTF-8 of one to four bytes: U+00E9 becomes 0xC3 0xA9.
  static void AppendUtf8(uint32_t cp, std::string& out) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool Value(PlistValue& v, int depth, std::string& error) {
    // The depth limit bounds recursion on hostile or broken input.
    if (depth > 64) return Fail("property list nested too deeply", error);
    std::string tag;
    bool empty = false;
    if (!OpenTag(tag, empty)) return Fail("expected a value element", error);
    v = PlistValue();
    if (tag == "true" || tag == "false") {
      v.type = PlistValue::Type::Bool;
      v.boolean = tag == "true";
      // Both "<true/>" and "<true></true>" are accepted.
      return empty || CloseTag(tag.c_str()) || Fail("bad boolean", error);
    }
    std::string text;
    if (tag == "dict") {
      v.type = PlistValue::Type::Dict;
      if (empty) return true;
      for (;;) {
        SkipSpaceAndComments();
        if (CloseTag("dict")) return true;
        std::string ktag;
        bool kempty = false;
        if (!OpenTag(ktag, kempty) || ktag != "key") return Fail("expected <key> in <dict>", error);
        std::string key;
        // "<key/>" gives an empty key.
        if (!kempty && (!Text(key) || !CloseTag("key"))) return Fail("bad <key>", error);
        PlistValue e;
        if (!Value(e, depth + 1, error)) return false;
        v.dict.emplace_back(std::move(key), std::move(e));
      }
    }
    if (tag == "array") {
      v.type = PlistValue::Type::Array;
      if (empty) return true;
      for (;;) {
        SkipSpaceAndComments();
        if (CloseTag("array")) return true;
        PlistValue e;
        if (!Value(e, depth + 1, error)) return false;
        v.array.push_back(std::move(e));
      }
    }
    // An empty tag such as "<string/>" leaves text empty. That is a valid empty string but fails
    // the integer, real and data checks below.
    if (!empty && (!Text(text) || !CloseTag(tag.c_str()))) return Fail("unterminated value", error);
    if (tag == "string") {
      v.type = PlistValue::Type::String;
      v.string = text;
      return true;
    }
    if (tag == "integer") {
      v.type = PlistValue::Type::Integer;
      char* endp = nullptr;
      errno = 0;
      v.integer = std::strtoll(text.c_str(), &endp, 10);
      // strtoll sets errno on overflow. Leading spaces are accepted, but anything after the digits
      // makes *endp nonzero and is rejected.
      if (text.empty() || errno || *endp) return Fail("bad <integer>", error);
      return true;
    }
    if (tag == "real") {
      v.type = PlistValue::Type::Real;
      char* endp = nullptr;
      v.real = std::strtod(text.c_str(), &endp);
      if (text.empty() || *endp) return Fail("bad <real>", error);
      return true;
    }
    if (tag == "data") {
      v.type = PlistValue::Type::Data;
      if (!Base64Decode(text, v.data)) return Fail("bad base64 in <data>", error);
      return true;
    }
    return Fail("unsupported property-list element", error);
  }
};

}  // namespace

// Each 3 bytes become 4 characters. A trailing 1 or 2 bytes become 2 or 3 characters padded with
// '=' up to 4. For example, 5 bytes give 8 characters ending in one '='.
std::string Base64Encode(const std::vector<uint8_t>& b) {
  std::string out;
  out.reserve((b.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < b.size(); i += 3) {
    const uint32_t n = (uint32_t{b[i]} << 16) | (uint32_t{b[i + 1]} << 8) | b[i + 2];
    out += kB64[(n >> 18) & 63];
    out += kB64[(n >> 12) & 63];
    out += kB64[(n >> 6) & 63];
    out += kB64[n & 63];
  }
  if (i < b.size()) {
    uint32_t n = uint32_t{b[i]} << 16;
    if (i + 1 < b.size()) n |= uint32_t{b[i + 1]} << 8;
    out += kB64[(n >> 18) & 63];
    out += kB64[(n >> 12) & 63];
    out += i + 1 < b.size() ? kB64[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Whitespace is skipped, and each character adds 6 bits. A byte is emitted whenever 8 bits are
// available, and fewer than 8 leftover bits are dropped. Only the low bits of acc are read, so
// losing its high bits to the shift does no harm.
bool Base64Decode(const std::string& text, std::vector<uint8_t>& out) {
  out.clear();
  uint32_t acc = 0;
  int bits = 0;
  int pad = 0;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++pad;
      continue;
    }
    if (pad) return false;  // data after padding
    const char* pos = std::strchr(kB64, c);
    // strchr finds the terminator for '\0', so the NUL test rejects it explicitly.
    if (!pos || c == '\0') return false;
    acc = (acc << 6) | static_cast<uint32_t>(pos - kB64);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>((acc >> bits) & 0xFF));
    }
  }
  // '=' may appear only at the end, and no more than twice.
  return pad <= 2;
}

std::string WritePlistXml(const PlistValue& root) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n";
  WriteValue(root, 0, out);
  out += "</plist>\n";
  return out;
}

// error is cleared so that Fail's first-message rule starts fresh on each call.
bool ParsePlistXml(const std::string& text, PlistValue& root, std::string& error) {
  error.clear();
  Parser parser(text);
  return parser.Document(root, error);
}

}  // namespace kzhost
