// Our Core Foundation subset. Every object carries an atomic reference count;
// constants (CFSTR strings, booleans) and registered bundles are immortal.
#include "corefoundation/CoreFoundation.h"
#include "corefoundation/LoadableLibrary.h"

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {
// CFGetTypeID returns 0 for null, which is outside this range of ids.
enum : CFTypeID {
  kTypeString = 7,
  kTypeNumber,
  kTypeData,
  kTypeDictionary,
  kTypeArray,
  kTypeURL,
  kTypeBundle,
  kTypeBoolean,
};

// Every object starts with one reference owned by its creator. Immortal objects ignore retain and
// release, and the virtual destructor lets CFRelease delete any type through Object*.
struct Object {
  explicit Object(CFTypeID t) : type(t) {}
  virtual ~Object() = default;
  CFTypeID type;
  std::atomic<long> refs{1};
  bool immortal = false;
};
}  // namespace

struct __CFString : Object {
  __CFString() : Object(kTypeString) {}
  std::string utf8;
  // For example, "é" takes 2 UTF-8 bytes and 1 unit, while U+1F600 takes 4 bytes and 2 units.
  CFIndex units = 0;  // UTF-16 units
};
struct __CFNumber : Object {
  __CFNumber() : Object(kTypeNumber) {}
  // isFloat selects which field holds the value: d when set, i otherwise.
  bool isFloat = false;
  long long i = 0;
  double d = 0;
};
struct __CFData : Object {
  __CFData() : Object(kTypeData) {}
  std::vector<UInt8> bytes;
};
struct __CFDictionary : Object {
  __CFDictionary() : Object(kTypeDictionary) {}
  // retains controls both ownership and key matching. When true, entries are retained and keys
  // compared with CFEqual; when false, nothing is retained and keys match only by identity.
  // Entries stay in insertion order.
  bool retains = true;
  std::vector<std::pair<const void*, const void*>> entries;
  ~__CFDictionary() override {
    if (retains)
      for (auto& e : entries) {
        CFRelease(e.first);
        CFRelease(e.second);
      }
  }
};
struct __CFArray : Object {
  __CFArray() : Object(kTypeArray) {}
  // The callbacks are copied at creation. Release is called on each value when the array is
  // destroyed.
  CFArrayCallBacks callBacks{};
  std::vector<const void*> values;
  ~__CFArray() override {
    if (callBacks.release)
      for (auto v : values) callBacks.release(nullptr, v);
  }
};
struct __CFURL : Object {
  __CFURL() : Object(kTypeURL) {}
  std::string path;
};
struct __CFBoolean : Object {
  explicit __CFBoolean(bool v) : Object(kTypeBoolean), value(v) { immortal = true; }
  bool value;
};
struct __CFBundle : Object {
  __CFBundle() : Object(kTypeBundle) { immortal = true; }
  std::string path;
  CFStringRef identifier = nullptr;
  CFMutableDictionaryRef info = nullptr;
  // loadMutex guards handle. A bundle is immortal, so its handle is never closed.
  std::mutex loadMutex;
  void* handle = nullptr;
};

namespace {
const Object* obj(CFTypeRef cf) { return static_cast<const Object*>(cf); }
template <class T>
const T* as(CFTypeRef cf, CFTypeID type) {
  // as returns null both for null and for an object of another type, so each public call below
  // treats a wrong type like null.
  return (cf && obj(cf)->type == type) ? static_cast<const T*>(obj(cf)) : nullptr;
}
template <class T>
T* asMutable(CFTypeRef cf, CFTypeID type) {
  return const_cast<T*>(as<T>(cf, type));
}

// Counts UTF-16 units; -1 for bytes that are not UTF-8.
CFIndex utf16Units(const unsigned char* s, size_t n) {
  CFIndex units = 0;
  size_t i = 0;
  while (i < n) {
    unsigned c = s[i];
    size_t len;
    unsigned cp;
    // The lead byte fixes the sequence length. Each continuation byte must match 10xxxxxx and adds
    // six bits to the code point.
    if (c < 0x80) { len = 1; cp = c; }
    else if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else return -1;
    if (i + len > n) return -1;
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return -1;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    static const unsigned minCp[5] = {0, 0, 0x80, 0x800, 0x10000};
    // This rejects overlong forms (C0 80 decodes to 0, below the 2-byte minimum 0x80), surrogates,
    // and values above U+10FFFF. For example, "aé" passes with units 1 + 1 = 2.
    if (cp < minCp[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    units += cp >= 0x10000 ? 2 : 1;
    i += len;
  }
  return units;
}

bool isAsciiOnly(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// makeString returns a new string with one reference, or null. Non-UTF-8 encodings accept only
// bytes below 0x80, and every string must pass UTF-8 validation.
__CFString* makeString(const char* bytes, size_t n, CFStringEncoding enc) {
  if (!bytes) return nullptr;
  const auto* u = reinterpret_cast<const unsigned char*>(bytes);
  if (enc != kCFStringEncodingUTF8) {
    // ASCII and the ASCII half of Mac OS Roman only.
    for (size_t i = 0; i < n; ++i)
      if (u[i] >= 0x80) return nullptr;
  }
  CFIndex units = utf16Units(u, n);
  if (units < 0) return nullptr;
  auto* s = new __CFString;
  s->utf8.assign(bytes, n);
  s->units = units;
  return s;
}
}  // namespace

namespace {
template <class T>
bool storeInt(const __CFNumber* n, void* p) {
  long double v = n->isFloat ? (long double)n->d : (long double)n->i;
  T out;
  bool exact;
  if (n->isFloat) {
    if (!std::isfinite(n->d)) { *static_cast<T*>(p) = 0; return false; }
    long double t = std::trunc(v);
    if (t < (long double)std::numeric_limits<T>::min()) t = std::numeric_limits<T>::min();
    if (t > (long double)std::numeric_limits<T>::max()) t = std::numeric_limits<T>::max();
    out = (T)t;
    exact = (long double)out == v;
  } else {
    long long i = n->i;
    if (i < (long long)std::numeric_limits<T>::min()) out = std::numeric_limits<T>::min();
    else if (i > (long long)std::numeric_limits<T>::max()) out = std::numeric_limits<T>::max();
    else out = (T)i;
    exact = (long long)out == i;
  }
  *static_cast<T*>(p) = out;
  return exact;
}
}  // namespace

extern "C" {

CFTypeRef CFRetain(CFTypeRef cf) {
  // A relaxed increment is enough because the caller already holds a reference.
  if (cf && !obj(cf)->immortal) const_cast<Object*>(obj(cf))->refs.fetch_add(1, std::memory_order_relaxed);
  return cf;
}

void CFRelease(CFTypeRef cf) {
  if (!cf || obj(cf)->immortal) return;
  auto* o = const_cast<Object*>(obj(cf));
  // The acquire-release decrement makes the last releaser see all earlier writes before it deletes
  // the object.
  if (o->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete o;
}

CFIndex CFGetRetainCount(CFTypeRef cf) {
  if (!cf) return 0;
  if (obj(cf)->immortal) return std::numeric_limits<CFIndex>::max();
  return obj(cf)->refs.load(std::memory_order_relaxed);
}

CFTypeID CFGetTypeID(CFTypeRef cf) { return cf ? obj(cf)->type : 0; }
CFTypeID CFStringGetTypeID(void) { return kTypeString; }
CFTypeID CFNumberGetTypeID(void) { return kTypeNumber; }
CFTypeID CFDataGetTypeID(void) { return kTypeData; }
CFTypeID CFDictionaryGetTypeID(void) { return kTypeDictionary; }
CFTypeID CFArrayGetTypeID(void) { return kTypeArray; }
CFTypeID CFURLGetTypeID(void) { return kTypeURL; }
CFTypeID CFBundleGetTypeID(void) { return kTypeBundle; }
CFTypeID CFBooleanGetTypeID(void) { return kTypeBoolean; }

// Integer numbers compare exactly, and mixed number pairs compare as double, so 2 equals 2.0.
// Dictionaries, arrays, booleans and bundles are equal only when they are the same pointer.
Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
  if (a == b) return true;
  if (!a || !b || obj(a)->type != obj(b)->type) return false;
  switch (obj(a)->type) {
    case kTypeString:
      return static_cast<const __CFString*>(a)->utf8 == static_cast<const __CFString*>(b)->utf8;
    case kTypeData:
      return static_cast<const __CFData*>(a)->bytes == static_cast<const __CFData*>(b)->bytes;
    case kTypeURL:
      return static_cast<const __CFURL*>(a)->path == static_cast<const __CFURL*>(b)->path;
    case kTypeNumber: {
      auto* x = static_cast<const __CFNumber*>(a);
      auto* y = static_cast<const __CFNumber*>(b);
      if (!x->isFloat && !y->isFloat) return x->i == y->i;
      double dx = x->isFloat ? x->d : (double)x->i, dy = y->isFloat ? y->d : (double)y->i;
      return dx == dy;
    }
    default:
      return false;
  }
}

// Strings, URLs and data hash their contents; every other type hashes its address.
CFHashCode CFHash(CFTypeRef cf) {
  if (!cf) return 0;
  switch (obj(cf)->type) {
    case kTypeString:
      return std::hash<std::string>{}(static_cast<const __CFString*>(cf)->utf8);
    case kTypeURL:
      return std::hash<std::string>{}(static_cast<const __CFURL*>(cf)->path);
    case kTypeData: {
      auto& b = static_cast<const __CFData*>(cf)->bytes;
      return std::hash<std::string>{}(std::string(b.begin(), b.end()));
    }
    default:
      return reinterpret_cast<CFHashCode>(cf);
  }
}

// ---- strings

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr, CFStringEncoding encoding) {
  if (!cStr) return nullptr;
  return makeString(cStr, std::strlen(cStr), encoding);
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes, CFStringEncoding encoding,
                                    Boolean) {
  if (numBytes < 0 || (!bytes && numBytes > 0)) return nullptr;
  // A null pointer with zero length makes an empty string. The external-representation flag is
  // ignored.
  return makeString(bytes ? reinterpret_cast<const char*>(bytes) : "", (size_t)numBytes, encoding);
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef str) {
  auto* s = as<__CFString>(str, kTypeString);
  if (!s) return nullptr;
  // The copy is always a new object with one reference, even when the source is an immortal
  // constant.
  return makeString(s->utf8.data(), s->utf8.size(), kCFStringEncodingUTF8);
}

CFIndex CFStringGetLength(CFStringRef str) {
  auto* s = as<__CFString>(str, kTypeString);
  return s ? s->units : 0;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
  if (length < 0) return 0;
  // UTF-16 units are counted as 3 bytes each. A surrogate pair, 2 units, needs 4 bytes of the 6
  // allowed.
  if (encoding == kCFStringEncodingUTF8) return length * 3;
  return length;
}

Boolean CFStringGetCString(CFStringRef str, char* buffer, CFIndex bufferSize, CFStringEncoding encoding) {
  auto* s = as<__CFString>(str, kTypeString);
  if (!buffer || bufferSize <= 0) return false;
  // buffer[0] is cleared first, so on a failed call with a usable buffer the caller reads an empty
  // string.
  buffer[0] = 0;
  if (!s) return false;
  if (encoding != kCFStringEncodingUTF8 && !isAsciiOnly(s->utf8)) return false;
  // There must be room for the terminator: "abc" needs a bufferSize of at least 4.
  if ((CFIndex)s->utf8.size() + 1 > bufferSize) return false;
  std::memcpy(buffer, s->utf8.c_str(), s->utf8.size() + 1);
  return true;
}

const char* CFStringGetCStringPtr(CFStringRef str, CFStringEncoding encoding) {
  auto* s = as<__CFString>(str, kTypeString);
  if (!s) return nullptr;
  if (encoding != kCFStringEncodingUTF8 && !isAsciiOnly(s->utf8)) return nullptr;
  // The pointer refers into the string object and is valid only while that object lives.
  return s->utf8.c_str();
}

// Constants are interned by content in a table that is never freed, so the same text always
// returns the same immortal object. Invalid UTF-8 returns null and is not cached.
CFStringRef __KZStringMakeConstant(const char* cStr) {
  static std::mutex m;
  static std::unordered_map<std::string, __CFString*>* table = new std::unordered_map<std::string, __CFString*>;
  std::lock_guard<std::mutex> lock(m);
  auto it = table->find(cStr);
  if (it != table->end()) return it->second;
  __CFString* s = makeString(cStr, std::strlen(cStr), kCFStringEncodingUTF8);
  if (!s) return nullptr;
  s->immortal = true;
  table->emplace(cStr, s);
  return s;
}

// ---- booleans

static __CFBoolean gTrue(true), gFalse(false);
const CFBooleanRef kCFBooleanTrue = &gTrue;
const CFBooleanRef kCFBooleanFalse = &gFalse;
Boolean CFBooleanGetValue(CFBooleanRef b) {
  auto* x = as<__CFBoolean>(b, kTypeBoolean);
  return x && x->value;
}

// ---- numbers

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* p) {
  if (!p) return nullptr;
  // The value is read according to the declared type, and float input is widened to double. An
  // unknown type deletes the object and returns null.
  auto* n = new __CFNumber;
  switch (type) {
    case kCFNumberSInt8Type: case kCFNumberCharType: n->i = *static_cast<const SInt8*>(p); break;
    case kCFNumberSInt16Type: case kCFNumberShortType: n->i = *static_cast<const SInt16*>(p); break;
    case kCFNumberSInt32Type: case kCFNumberIntType: n->i = *static_cast<const SInt32*>(p); break;
    case kCFNumberSInt64Type: case kCFNumberLongLongType: n->i = *static_cast<const SInt64*>(p); break;
    case kCFNumberLongType: case kCFNumberCFIndexType: n->i = *static_cast<const long*>(p); break;
    case kCFNumberFloat32Type: case kCFNumberFloatType: n->isFloat = true; n->d = *static_cast<const float*>(p); break;
    case kCFNumberFloat64Type: case kCFNumberDoubleType: n->isFloat = true; n->d = *static_cast<const double*>(p); break;
    default: delete n; return nullptr;
  }
  return n;
}


// The Boolean result reports whether the conversion was lossless. 0.1 read as float gives false,
// while NaN gives true. 9007199254740993 read as double becomes ...992.0, which does not
// round-trip, so the call gives false.
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* p) {
  auto* n = as<__CFNumber>(number, kTypeNumber);
  if (!n || !p) return false;
  switch (type) {
    case kCFNumberSInt8Type: case kCFNumberCharType: return storeInt<SInt8>(n, p);
    case kCFNumberSInt16Type: case kCFNumberShortType: return storeInt<SInt16>(n, p);
    case kCFNumberSInt32Type: case kCFNumberIntType: return storeInt<SInt32>(n, p);
    case kCFNumberSInt64Type: case kCFNumberLongLongType: return storeInt<SInt64>(n, p);
    case kCFNumberLongType: case kCFNumberCFIndexType: return storeInt<long>(n, p);
    case kCFNumberFloat32Type: case kCFNumberFloatType: {
      double v = n->isFloat ? n->d : (double)n->i;
      *static_cast<float*>(p) = (float)v;
      return std::isnan(v) || (double)(float)v == v;
    }
    case kCFNumberFloat64Type: case kCFNumberDoubleType: {
      double v = n->isFloat ? n->d : (double)n->i;
      *static_cast<double*>(p) = v;
      return n->isFloat || (long long)v == n->i;
    }
    default: return false;
  }
}

Boolean CFNumberIsFloatType(CFNumberRef number) {
  auto* n = as<__CFNumber>(number, kTypeNumber);
  return n && n->isFloat;
}

// ---- data

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length) {
  if (length < 0 || (!bytes && length > 0)) return nullptr;
  auto* d = new __CFData;
  // The bytes are copied, so the caller's buffer may be freed afterwards.
  if (length > 0) d->bytes.assign(bytes, bytes + length);
  return d;
}
CFIndex CFDataGetLength(CFDataRef data) {
  auto* d = as<__CFData>(data, kTypeData);
  return d ? (CFIndex)d->bytes.size() : 0;
}
const UInt8* CFDataGetBytePtr(CFDataRef data) {
  auto* d = as<__CFData>(data, kTypeData);
  return d ? d->bytes.data() : nullptr;
}

// ---- dictionaries

const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0, {nullptr, nullptr, nullptr, nullptr, nullptr}};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0, {nullptr, nullptr, nullptr, nullptr}};

// The capacity is ignored. Entries are retained only when both callback pointers are non-null.
CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex, const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks) {
  auto* d = new __CFDictionary;
  d->retains = keyCallBacks != nullptr && valueCallBacks != nullptr;
  return d;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dict) {
  auto* d = as<__CFDictionary>(dict, kTypeDictionary);
  return d ? (CFIndex)d->entries.size() : 0;
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef dict, const void* key, const void** value) {
  auto* d = as<__CFDictionary>(dict, kTypeDictionary);
  if (!d) return false;
  for (auto& e : d->entries)
    if (d->retains ? CFEqual(e.first, key) : e.first == key) {
      if (value) *value = e.second;
      return true;
    }
  return false;
}

const void* CFDictionaryGetValue(CFDictionaryRef dict, const void* key) {
  const void* v = nullptr;
  return CFDictionaryGetValueIfPresent(dict, key, &v) ? v : nullptr;
}

void CFDictionarySetValue(CFMutableDictionaryRef dict, const void* key, const void* value) {
  auto* d = asMutable<__CFDictionary>(dict, kTypeDictionary);
  if (!d || !key) return;
  if (d->retains) {
    // The new value is retained before the old one is released. Setting an entry to its current
    // value therefore never drops the object to zero between the two steps.
    CFRetain(value);
  }
  for (auto& e : d->entries)
    if (d->retains ? CFEqual(e.first, key) : e.first == key) {
      if (d->retains) CFRelease(e.second);
      // On replace the existing key object is kept, and the key passed in is not retained.
      e.second = value;
      return;
    }
  if (d->retains) CFRetain(key);
  d->entries.emplace_back(key, value);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef dict, const void* key) {
  auto* d = asMutable<__CFDictionary>(dict, kTypeDictionary);
  if (!d) return;
  for (auto it = d->entries.begin(); it != d->entries.end(); ++it)
    if (d->retains ? CFEqual(it->first, key) : it->first == key) {
      // The entry is copied before the erase because the iterator becomes invalid afterwards.
      auto e = *it;
      d->entries.erase(it);
      if (d->retains) {
        CFRelease(e.first);
        CFRelease(e.second);
      }
      return;
    }
}

// Each non-null output array must have room for CFDictionaryGetCount entries, which are written in
// insertion order.
void CFDictionaryGetKeysAndValues(CFDictionaryRef dict, const void** keys, const void** values) {
  auto* d = as<__CFDictionary>(dict, kTypeDictionary);
  if (!d) return;
  for (size_t i = 0; i < d->entries.size(); ++i) {
    if (keys) keys[i] = d->entries[i].first;
    if (values) values[i] = d->entries[i].second;
  }
}

// ---- arrays

static const void* retainValue(CFAllocatorRef, const void* v) { return CFRetain(v); }
static void releaseValue(CFAllocatorRef, const void* v) { CFRelease(v); }
// These callbacks retain and release through CFRetain and CFRelease; the remaining callbacks are
// null.
const CFArrayCallBacks kCFTypeArrayCallBacks = {0, retainValue, releaseValue, nullptr, nullptr};

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex, const CFArrayCallBacks* callBacks) {
  auto* a = new __CFArray;
  // Without callbacks the callback structure stays zeroed, so values are neither retained nor
  // released.
  if (callBacks) a->callBacks = *callBacks;
  return a;
}
CFIndex CFArrayGetCount(CFArrayRef array) {
  auto* a = as<__CFArray>(array, kTypeArray);
  return a ? (CFIndex)a->values.size() : 0;
}
const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex idx) {
  auto* a = as<__CFArray>(array, kTypeArray);
  if (!a || idx < 0 || idx >= (CFIndex)a->values.size()) return nullptr;
  return a->values[(size_t)idx];
}
void CFArrayAppendValue(CFMutableArrayRef array, const void* value) {
  auto* a = asMutable<__CFArray>(array, kTypeArray);
  if (!a) return;
  if (a->callBacks.retain) value = a->callBacks.retain(nullptr, value);
  a->values.push_back(value);
}

// ---- URLs

static CFURLRef makeURL(std::string path) {
  // makeURL rejects an empty path and strips trailing slashes except for the root: "/a/b//"
  // becomes "/a/b", and "/" stays "/".
  if (path.empty()) return nullptr;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  auto* u = new __CFURL;
  u->path = std::move(path);
  return u;
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath, CFURLPathStyle, Boolean) {
  auto* s = as<__CFString>(filePath, kTypeString);
  return s ? makeURL(s->utf8) : nullptr;
}

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* buffer, CFIndex bufLen, Boolean) {
  if (!buffer || bufLen <= 0) return nullptr;
  std::string p(reinterpret_cast<const char*>(buffer), (size_t)bufLen);
  // The path is cut at the first NUL, so the bytes after it are ignored.
  if (p.find('\0') != std::string::npos) p.resize(p.find('\0'));
  return makeURL(std::move(p));
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, UInt8* buffer, CFIndex maxBufLen) {
  auto* u = as<__CFURL>(url, kTypeURL);
  if (!u || !buffer || maxBufLen <= 0 || (CFIndex)u->path.size() + 1 > maxBufLen) return false;
  std::memcpy(buffer, u->path.c_str(), u->path.size() + 1);
  return true;
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle) {
  auto* u = as<__CFURL>(url, kTypeURL);
  return u ? makeString(u->path.data(), u->path.size(), kCFStringEncodingUTF8) : nullptr;
}

}  // extern "C"

// ---- bundles

namespace {
// byPath can map several canonical folders to one bundle, while byIdentifier holds the first
// bundle for each identifier. The main bundle appears in neither map. lastLoadError and
// lastLoadDamaged are shared by all bundles and record the latest failed load.
struct BundleRegistry {
  std::mutex m;
  std::map<std::string, __CFBundle*> byPath;
  std::map<std::string, __CFBundle*> byIdentifier;
  std::string mainIdentifier;
  __CFBundle* main = nullptr;
  std::vector<CFStringRef> retiredIdentifiers;
  std::string lastLoadError;
  bool lastLoadDamaged = false;
};
BundleRegistry& registry() {
  static BundleRegistry* r = new BundleRegistry;  // lives as long as the process
  return *r;
}

// trim strips spaces, tabs and carriage returns from both ends, and returns empty when nothing
// else remains.
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// Reads "Key = Value" lines; false when the file cannot be read.
bool readInfo(const std::filesystem::path& file, std::vector<std::pair<std::string, std::string>>& out) {
  std::ifstream in(file);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    // The split is at the first '=', so "A = b=c" gives key "A" and value "b=c". Duplicate keys
    // are all kept, in file order.
    std::string k = trim(t.substr(0, eq)), v = trim(t.substr(eq + 1));
    if (!k.empty()) out.emplace_back(k, v);
  }
  return true;
}
}  // namespace

extern "C" {

// CFBundleCreate canonicalises the path, which must be a directory, and returns the cached bundle
// for it when there is one. Otherwise it reads Contents/Info.txt, which must set
// CFBundleIdentifier; the last such line wins. The result is immortal, so callers need not release
// it.
CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL) {
  auto* u = as<__CFURL>(bundleURL, kTypeURL);
  if (!u) return nullptr;
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(u->path, ec);
  if (ec || !std::filesystem::is_directory(p, ec)) return nullptr;
  BundleRegistry& r = registry();
  std::lock_guard<std::mutex> lock(r.m);
  auto found = r.byPath.find(p.string());
  if (found != r.byPath.end()) return found->second;
  std::vector<std::pair<std::string, std::string>> kv;
  if (!readInfo(p / "Contents" / "Info.txt", kv)) return nullptr;
  std::string identifier;
  for (auto& e : kv)
    if (e.first == "CFBundleIdentifier") identifier = e.second;
  if (identifier.empty()) return nullptr;
  auto known = r.byIdentifier.find(identifier);
  if (known != r.byIdentifier.end()) {
    // Another folder already claimed the identifier: the first one wins, as on the system.
    r.byPath[p.string()] = known->second;
    return known->second;
  }
  CFStringRef ident = CFStringCreateWithCString(nullptr, identifier.c_str(), kCFStringEncodingUTF8);
  if (!ident) return nullptr;
  auto* b = new __CFBundle;
  b->path = p.string();
  b->identifier = ident;
  b->info = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  for (auto& e : kv) {
    CFStringRef k = CFStringCreateWithCString(nullptr, e.first.c_str(), kCFStringEncodingUTF8);
    CFStringRef v = CFStringCreateWithCString(nullptr, e.second.c_str(), kCFStringEncodingUTF8);
    // Pairs whose text fails to become a string are skipped. Later duplicates overwrite earlier
    // ones, and the dictionary's own retain lets the local references be released.
    if (k && v) CFDictionarySetValue(b->info, k, v);
    CFRelease(k);
    CFRelease(v);
  }
  r.byPath[b->path] = b;
  r.byIdentifier[identifier] = b;
  return b;
}

CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID) {
  auto* s = as<__CFString>(bundleID, kTypeString);
  if (!s) return nullptr;
  BundleRegistry& r = registry();
  std::lock_guard<std::mutex> lock(r.m);
  auto it = r.byIdentifier.find(s->utf8);
  return it == r.byIdentifier.end() ? nullptr : it->second;
}

// The main bundle's path is the directory of the running executable, or "." when /proc/self/exe
// cannot be read. Its info dictionary starts empty, and it has no identifier until
// KZBundleSetMainIdentifier sets one.
CFBundleRef CFBundleGetMainBundle(void) {
  BundleRegistry& r = registry();
  std::lock_guard<std::mutex> lock(r.m);
  if (!r.main) {
    r.main = new __CFBundle;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    r.main->path = ec ? std::string(".") : exe.parent_path().string();
    r.main->info = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  }
  return r.main;
}

void KZBundleSetMainIdentifier(const char* identifier) {
  CFBundleRef main = CFBundleGetMainBundle();
  BundleRegistry& r = registry();
  std::lock_guard<std::mutex> lock(r.m);
  // The old identifier string stays alive: callers may still hold it unretained.
  if (main->identifier) r.retiredIdentifiers.push_back(main->identifier);
  // A null or empty identifier clears the main bundle's identifier.
  main->identifier = (identifier && *identifier)
                         ? CFStringCreateWithCString(nullptr, identifier, kCFStringEncodingUTF8)
                         : nullptr;
}

CFStringRef CFBundleGetIdentifier(CFBundleRef bundle) {
  auto* b = as<__CFBundle>(bundle, kTypeBundle);
  if (!b) return nullptr;
  // The registry lock pairs with KZBundleSetMainIdentifier, which swaps the identifier under the
  // same lock.
  std::lock_guard<std::mutex> lock(registry().m);
  return b->identifier;
}

CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle) {
  auto* b = as<__CFBundle>(bundle, kTypeBundle);
  // The dictionary is returned unretained; it lives as long as the bundle, which is never freed.
  return b ? b->info : nullptr;
}

CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key) {
  return CFDictionaryGetValue(CFBundleGetInfoDictionary(bundle), key);
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle) {
  auto* b = as<__CFBundle>(bundle, kTypeBundle);
  return b ? makeURL(b->path) : nullptr;
}

CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle) {
  auto* b = as<__CFBundle>(bundle, kTypeBundle);
  // The path is built as a string and is not checked for existence.
  return b ? makeURL(b->path + "/Contents/Resources") : nullptr;
}

static std::string executableName(const __CFBundle* b) {
  auto* v = as<__CFString>(CFDictionaryGetValue(b->info, CFSTR("CFBundleExecutable")), kTypeString);
  if (!v) return {};
  // A bare file name only: the info file cannot point outside the bundle.
  std::string name = v->utf8;
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return {};
  return name;
}

CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle) {
  auto* b = as<__CFBundle>(bundle, kTypeBundle);
  if (!b) return nullptr;
  std::string name = executableName(b);
  return name.empty() ? nullptr : makeURL(b->path + "/Contents/MacOS/" + name);
}

// CFBundleLoadExecutable runs under the bundle's own lock, so concurrent calls load once. The
// library is checked before dlopen, and damaged is set only when that check fails. RTLD_NOW makes
// unresolved symbols fail here rather than at the first call, and RTLD_LOCAL keeps the library's
// symbols out of the global namespace.
Boolean CFBundleLoadExecutable(CFBundleRef bundle) {
  auto* b = asMutable<__CFBundle>(bundle, kTypeBundle);
  if (!b) return false;
  std::lock_guard<std::mutex> lock(b->loadMutex);
  if (b->handle) return true;
  std::string name = executableName(b);
  std::string err;
  bool damaged = false;
  if (name.empty()) {
    err = "bundle has no executable";
  } else {
    std::string file = b->path + "/Contents/MacOS/" + name;
    std::string why;
    if (!kzcf::CheckLoadableLibrary(file, why)) {
      damaged = true;
      err = file + ": " + why;
    } else {
      b->handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!b->handle) {
        const char* e = dlerror();
        err = e ? e : "cannot load " + file;
      }
    }
  }
  if (!b->handle) {
    // The registry lock is taken while loadMutex is still held, so these locks nest in that order.
    std::lock_guard<std::mutex> rl(registry().m);
    registry().lastLoadError = err;
    registry().lastLoadDamaged = damaged;
  }
  return b->handle != nullptr;
}

Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle) {
  auto* b = asMutable<__CFBundle>(bundle, kTypeBundle);
  if (!b) return false;
  std::lock_guard<std::mutex> lock(b->loadMutex);
  return b->handle != nullptr;
}

void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName) {
  auto* b = asMutable<__CFBundle>(bundle, kTypeBundle);
  auto* n = as<__CFString>(functionName, kTypeString);
  if (!b || !n) return nullptr;
  std::lock_guard<std::mutex> lock(b->loadMutex);
  // Without a loaded executable this returns null rather than loading it.
  return b->handle ? dlsym(b->handle, n->utf8.c_str()) : nullptr;
}

const char* KZBundleLastLoadError(void) {
  // Each thread gets its own copy, so the returned pointer stays valid until the same thread calls
  // again.
  static thread_local std::string copy;
  std::lock_guard<std::mutex> lock(registry().m);
  copy = registry().lastLoadError;
  return copy.c_str();
}

Boolean KZBundleLastLoadDamaged(void) {
  std::lock_guard<std::mutex> rl(registry().m);
  return registry().lastLoadDamaged;
}

}  // extern "C"
