#pragma once
// The preset file format, apart from any plug-in: reading a file safely and
// checking its header. VLFileDialog builds on these; the fuzz target calls
// them directly.
//
// Layout (little-endian int32): format version, plug-in identifier, plug-in
// version, parameter count, factory flag; from format version 10001 on the
// name (int32 length + bytes); then the state: int32 length + bytes.

#include <cstdint>
#include <string>

class ByteChunk;

namespace vlpreset {

constexpr int32_t kFormatVersion = 10100;
constexpr int32_t kNoNameFormatVersion = 10001;  // below it: no name field
constexpr int kHeaderSize = 20;
constexpr int kMaxFileSize = 1 << 20;

// The state offset; -1 when the chunk is no preset for this identifier and
// version (too short, other identifier, newer format or version, a name that
// does not fit); -2 with factoryTest when it is a factory preset. header
// receives the five integers when the chunk is long enough.
int CheckHeader(const ByteChunk& chunk, int32_t id, int32_t ownVersion, bool factoryTest, int32_t header[5],
                std::string* name);

// True when the state block at offset (int32 length + bytes) lies inside
// the chunk; *length gets its length.
bool StateFits(const ByteChunk& chunk, int offset, int32_t* length);

// Reads a regular file of at most kMaxFileSize bytes without blocking on
// FIFOs or devices: 1 read, 0 the file does not exist, -1 refused (the
// reason in *error).
int ReadFile(const char* path, ByteChunk* chunk, std::string* error);

}  // namespace vlpreset
