// Class-info dictionaries to files and back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kzhost/ClassInfo.h"
#include "kzhost/Unit.h"

using namespace kzhost;
namespace fs = std::filesystem;

namespace {

// The returned number is owned by the caller, and Put releases it.
CFTypeRef Num32(SInt32 v) { return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &v); }

// Put takes over v. The dictionary's callbacks retain the key and the value, so releasing both
// afterwards leaves the dictionary as their only owner.
void Put(CFMutableDictionaryRef d, const char* key, CFTypeRef v) {
  CFStringRef k = CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingUTF8);
  CFDictionarySetValue(d, k, v);
  CFRelease(k);
  CFRelease(v);
}

// The returned value is borrowed, not retained, and is valid only while the dictionary lives.
CFTypeRef Get(CFTypeRef d, const char* key) {
  CFStringRef k = CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingUTF8);
  const void* v = CFDictionaryGetValue(static_cast<CFDictionaryRef>(d), k);
  CFRelease(k);
  return v;
}

}  // namespace

TEST(ClassInfoFile, SavedDictionaryLoadsBackEqual) {
  const fs::path dir = fs::temp_directory_path() / "kzhost_classinfo";
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The guard removes the folder on every exit from the test, including a failed ASSERT returning
  // early.
  struct RemovedAtEnd {
    const fs::path& path;
    ~RemovedAtEnd() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } removed{dir};
  CFMutableDictionaryRef d = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                       &kCFTypeDictionaryValueCallBacks);
  Put(d, "version", Num32(0x10013));
  Put(d, "subtype", Num32(static_cast<SInt32>(0xF6504C67u)));  // high bit set: stays a 32-bit value
  Put(d, "name", CFStringCreateWithCString(kCFAllocatorDefault, "- <&> \xC3\xA9", kCFStringEncodingUTF8));
  std::vector<UInt8> bytes(1000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<UInt8>(i * 13 + 1);
  Put(d, "data", CFDataCreate(kCFAllocatorDefault, bytes.data(), static_cast<CFIndex>(bytes.size())));

  std::string error;
  const std::string path = (dir / "s.aupreset").string();
  ASSERT_TRUE(SaveClassInfoFile(path, d, error)) << error;
  CFTypeRef back = LoadClassInfoFile(path, error);
  ASSERT_NE(back, nullptr) << error;
  ASSERT_EQ(CFGetTypeID(back), CFDictionaryGetTypeID());
  // Exactly four keys must come back, so loading adds nothing.
  EXPECT_EQ(CFDictionaryGetCount(static_cast<CFDictionaryRef>(back)), 4);
  for (const char* key : {"version", "subtype", "name", "data"})
    EXPECT_TRUE(CFEqual(Get(back, key), Get(d, key))) << key;
  SInt32 subtype = 0;
  // Reading the number back as SInt32 and casting it to unsigned must give the original bit
  // pattern.
  ASSERT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(Get(back, "subtype")), kCFNumberSInt32Type, &subtype));
  EXPECT_EQ(static_cast<UInt32>(subtype), 0xF6504C67u);
  CFRelease(back);

  // Saving into a missing folder fails; malformed files load as nothing.
  EXPECT_FALSE(SaveClassInfoFile((dir / "none" / "x.aupreset").string(), d, error));
  // d is released only after its last use, the failed save.
  CFRelease(d);
  // An empty file, a root that is not a dictionary, and a key without a value must each load as
  // nullptr.
  for (const char* text : {"", "<plist><array></array></plist>", "<plist><dict><key>a</key></dict></plist>"}) {
    std::ofstream(dir / "bad.aupreset") << text;
    EXPECT_EQ(LoadClassInfoFile((dir / "bad.aupreset").string(), error), nullptr) << text;
  }
  EXPECT_EQ(LoadClassInfoFile((dir / "absent.aupreset").string(), error), nullptr);
}
