/*
 * Converts between Core Foundation property-list objects and the host's PlistValue tree, and saves
 * or loads a unit's class info as an XML property-list file. ToPlistAt walks a CF object
 * recursively into a PlistValue, and ToCFAt builds a new CF object back from one. Both give up
 * past the same nesting depth. SaveClassInfoFile converts, serializes with WritePlistXml and
 * writes through a temporary file that is committed afterwards. LoadClassInfoFile checks the path,
 * refuses files over 64 MiB, parses with ParsePlistXml and returns a newly created CF object that
 * the caller must release.
 */
#include "kzhost/ClassInfo.h"

#include <cmath>
#include <fstream>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "kzhost/OutputFile.h"
#include "kzhost/Unit.h"

namespace kzhost {
namespace {

// Shared recursion bound for both conversions: the root is depth 0 and anything deeper than 64
// fails, so at most 65 levels convert.
constexpr int kMaxDepth = 64;

// Returns false on a null value, on nesting that is too deep, or on a CF type with no PlistValue
// counterpart. It also fails on a dictionary key that is not a string and on a number
// CFNumberGetValue cannot convert. After a failure, out may hold a partly filled result.
bool ToPlistAt(CFTypeRef v, PlistValue& out, int depth) {
  if (!v || depth > kMaxDepth) return false;
  const CFTypeID t = CFGetTypeID(v);
  // Reset first so fields left from an earlier type or an earlier call never survive into this
  // value.
  out = PlistValue();
  if (t == CFStringGetTypeID()) {
    out.type = PlistValue::Type::String;
    out.string = ToStdString(static_cast<CFStringRef>(v));
    return true;
  }
  if (t == CFNumberGetTypeID()) {
    auto n = static_cast<CFNumberRef>(v);
    // Floating numbers are read as doubles and all others as 64-bit integers; a false return from
    // CFNumberGetValue fails the whole conversion.
    if (CFNumberIsFloatType(n)) {
      out.type = PlistValue::Type::Real;
      return CFNumberGetValue(n, kCFNumberFloat64Type, &out.real);
    }
    SInt64 i = 0;
    out.type = PlistValue::Type::Integer;
    if (!CFNumberGetValue(n, kCFNumberSInt64Type, &i)) return false;
    out.integer = i;
    return true;
  }
  if (t == CFDataGetTypeID()) {
    auto d = static_cast<CFDataRef>(v);
    out.type = PlistValue::Type::Data;
    const UInt8* p = CFDataGetBytePtr(d);
    const CFIndex n = CFDataGetLength(d);
    // An empty CFData may have no byte pointer, so bytes are copied only when there are some;
    // otherwise data stays empty.
    if (p && n > 0) out.data.assign(p, p + n);
    return true;
  }
  if (t == CFBooleanGetTypeID()) {
    out.type = PlistValue::Type::Bool;
    out.boolean = CFBooleanGetValue(static_cast<CFBooleanRef>(v));
    return true;
  }
  if (t == CFArrayGetTypeID()) {
    auto a = static_cast<CFArrayRef>(v);
    out.type = PlistValue::Type::Array;
    for (CFIndex i = 0; i < CFArrayGetCount(a); ++i) {
      PlistValue e;
      if (!ToPlistAt(CFArrayGetValueAtIndex(a, i), e, depth + 1)) return false;
      out.array.push_back(std::move(e));
    }
    return true;
  }
  if (t == CFDictionaryGetTypeID()) {
    auto d = static_cast<CFDictionaryRef>(v);
    out.type = PlistValue::Type::Dict;
    const CFIndex n = CFDictionaryGetCount(d);
    // Keys and values come back as two parallel arrays in the same order. The resulting dict keeps
    // CF's enumeration order, which is not sorted.
    std::vector<const void*> keys(static_cast<size_t>(n)), values(static_cast<size_t>(n));
    if (n > 0) CFDictionaryGetKeysAndValues(d, keys.data(), values.data());
    for (CFIndex i = 0; i < n; ++i) {
      auto k = static_cast<CFTypeRef>(keys[static_cast<size_t>(i)]);
      if (!k || CFGetTypeID(k) != CFStringGetTypeID()) return false;
      PlistValue e;
      if (!ToPlistAt(values[static_cast<size_t>(i)], e, depth + 1)) return false;
      out.dict.emplace_back(ToStdString(static_cast<CFStringRef>(k)), std::move(e));
    }
    return true;
  }
  return false;
}

// Returns a new CF object the caller owns, or nullptr. It fails when nesting is too deep, when a
// string cannot be created from UTF-8, or when any child fails. On failure it releases everything
// built so far.
CFTypeRef ToCFAt(const PlistValue& v, int depth) {
  if (depth > kMaxDepth) return nullptr;
  switch (v.type) {
    case PlistValue::Type::Integer: {
      // Values that fit 32 bits are stored as such: the unit reads its
      // class-info numbers as 32-bit integers.
      if (v.integer >= INT32_MIN && v.integer <= INT32_MAX) {
        const SInt32 i = static_cast<SInt32>(v.integer);
        return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &i);
      }
      const SInt64 i = v.integer;
      return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &i);
    }
    case PlistValue::Type::Real:
      return CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &v.real);
    case PlistValue::Type::String:
      return CFStringCreateWithCString(kCFAllocatorDefault, v.string.c_str(), kCFStringEncodingUTF8);
    case PlistValue::Type::Data:
      return CFDataCreate(kCFAllocatorDefault, v.data.data(), static_cast<CFIndex>(v.data.size()));
    case PlistValue::Type::Bool:
      // Retained so a Bool result carries the same ownership as the created objects, and the
      // caller's release stays balanced.
      return CFRetain(v.boolean ? kCFBooleanTrue : kCFBooleanFalse);
    case PlistValue::Type::Array: {
      CFMutableArrayRef a = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
      for (const auto& e : v.array) {
        CFTypeRef c = ToCFAt(e, depth + 1);
        if (!c) {
          CFRelease(a);
          return nullptr;
        }
        CFArrayAppendValue(a, c);
        // The array retained c through kCFTypeArrayCallBacks, so dropping this reference leaves
        // the array as its only owner.
        CFRelease(c);
      }
      return a;
    }
    case PlistValue::Type::Dict: {
      CFMutableDictionaryRef d = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                           &kCFTypeDictionaryValueCallBacks);
      // CFDictionarySetValue replaces an existing key, so if v.dict repeats a name the last entry
      // wins.
      for (const auto& [k, e] : v.dict) {
        CFStringRef key = CFStringCreateWithCString(kCFAllocatorDefault, k.c_str(), kCFStringEncodingUTF8);
        CFTypeRef c = ToCFAt(e, depth + 1);
        if (!key || !c) {
          if (key) CFRelease(key);
          if (c) CFRelease(c);
          CFRelease(d);
          return nullptr;
        }
        CFDictionarySetValue(d, key, c);
        CFRelease(key);
        CFRelease(c);
      }
      return d;
    }
  }
  // Reached only for a type value outside the enumeration.
  return nullptr;
}

}  // namespace

bool ToPlist(CFTypeRef value, PlistValue& out) { return ToPlistAt(value, out, 0); }

CFTypeRef ToCF(const PlistValue& value) { return ToCFAt(value, 0); }

// Only a top-level dictionary of convertible values is accepted. On false, error holds the reason.
bool SaveClassInfoFile(const std::string& path, CFTypeRef info, std::string& error) {
  PlistValue v;
  if (!info || !ToPlist(info, v) || v.type != PlistValue::Type::Dict) {
    error = "the unit's class info is not a dictionary of plain values";
    return false;
  }
  const std::string text = WritePlistXml(v);
  // Write beside the target and rename, so a failed save never leaves a
  // half-written state file in place of a good one.
  OutputTarget target;
  if (!ResolveOutputTarget(path, target, error)) return false;
  PartialFile tmp(target);
  if (!tmp.Create(error)) return false;
  {
    std::ofstream f(tmp.Path(), std::ios::binary | std::ios::trunc);
    f << text;
    f.flush();
    if (!f) {
      error = path + ": write failed";
      return false;
    }
  }
  return tmp.Commit(error);
}

// Checks the file type first, so a folder, another kind of file and a missing path each get their
// own message.
CFTypeRef LoadClassInfoFile(const std::string& path, std::string& error) {
  std::error_code ec;
  // Because ec absorbs the error, a failed status reads as a type other than directory or regular
  // and lands in the next branch.
  const auto status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::directory) {
    error = path + ": is a folder, not a state file";
    return nullptr;
  }
  if (status.type() != std::filesystem::file_type::regular) {
    error = path + (std::filesystem::exists(status) ? ": not a regular file, not a state file" : ": no such state file");
    return nullptr;
  }
  const auto size = std::filesystem::file_size(path, ec);
  // 64u << 20 is 64 MiB; a larger file, or one whose size cannot be read, is refused before any
  // bytes are read.
  if (ec || size > (64u << 20)) {
    error = path + ": not a readable state file";
    return nullptr;
  }
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  // The buffer is read directly, so f's state reflects only whether the file opened; a failed open
  // sets failbit without eofbit.
  if (!f && !f.eof()) {
    error = path + ": cannot be read";
    return nullptr;
  }
  PlistValue v;
  std::string why;
  if (!ParsePlistXml(ss.str(), v, why)) {
    error = path + ": not a state file (" + why + ")";
    return nullptr;
  }
  if (v.type != PlistValue::Type::Dict) {
    error = path + ": not a state file (no dictionary)";
    return nullptr;
  }
  // The parsed tree can still fail here, on a string that is not valid UTF-8 or on nesting deeper
  // than the limit.
  CFTypeRef cf = ToCF(v);
  if (!cf) error = path + ": the state cannot be represented";
  return cf;
}

}  // namespace kzhost
