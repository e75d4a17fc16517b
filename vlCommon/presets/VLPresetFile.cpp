/*
 * Reads preset files into a ByteChunk and checks their header against a plug-in identifier and
 * version. ReadFile fills the chunk, CheckHeader finds where the state begins (after the name,
 * when the format has one), and StateFits then confirms that the state block at that offset lies
 * inside the chunk.
 */
#include "VLPresetFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ByteChunk.h"

namespace vlpreset {

int CheckHeader(const ByteChunk& chunk, int32_t id, int32_t ownVersion, bool factoryTest, int32_t header[5],
                std::string* name)
{
  // At least one byte beyond the 20-byte header is required; a shorter chunk returns before header
  // is written.
  if (chunk.Size() <= kHeaderSize) return -1;
  int pos = 0;
  for (int i = 0; i < 5; ++i) pos = chunk.Get(&header[i], pos);
  int stateOffset = kHeaderSize;
  if (header[0] < kNoNameFormatVersion)
  {
    if (name) name->clear();
  }
  else
  {
    int32_t len = 0;
    // Compared against what is left, so no sum can overflow.
    if (chunk.Get(&len, kHeaderSize) < 0 || len < 0 || len > chunk.Size() - kHeaderSize - 4) return -1;
    std::string scratch;
    stateOffset = chunk.GetStr(&scratch, kHeaderSize);
    if (stateOffset < 0) return -1;
    // The name, like header, is filled even when the checks below then reject the chunk.
    if (name) *name = scratch;
  }
  if (header[0] > kFormatVersion || header[1] != id) return -1;
  if (header[2] > ownVersion) return -1;
  if (factoryTest && header[4] == 1) return -2;
  return stateOffset;
}

bool StateFits(const ByteChunk& chunk, int offset, int32_t* length)
{
  int32_t len = 0;
  // A negative offset, such as a failure value from CheckHeader, is refused before anything is
  // read.
  if (offset < 0 || chunk.Get(&len, offset) < 0 || len < 0 || len > chunk.Size() - offset - 4) return false;
  if (length) *length = len;
  return true;
}

int ReadFile(const char* path, ByteChunk* chunk, std::string* error)
{
  chunk->Clear();
  if (!path) return 0;
  // Non-blocking, so that a FIFO or a device never holds up the editor.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
  {
    if (errno == ENOENT) return 0;
    *error = std::string("cannot open: ") + std::strerror(errno);
    return -1;
  }
  struct stat st;
  // Stays -1 unless the file passes every check, so each error branch only sets the message.
  int result = -1;
  if (fstat(fd, &st) != 0)
    *error = std::string("cannot examine: ") + std::strerror(errno);
  else if (!S_ISREG(st.st_mode))
    *error = "not a regular file";
  else if (st.st_size > kMaxFileSize)
    *error = "file too large";
  else
  {
    result = 1;
    uint8_t buf[16384];
    for (;;)
    {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0)
      {
        // The file may have grown since fstat.
        if (chunk->Size() + n > kMaxFileSize || chunk->PutBytes(buf, (int)n) < 0)
        {
          *error = "file too large";
          result = -1;
          break;
        }
      }
      else if (n == 0)
        break;
      else if (errno != EINTR)
      {
        *error = std::string("cannot read: ") + std::strerror(errno);
        result = -1;
        break;
      }
    }
  }
  close(fd);
  // A refused read leaves no partial data in the chunk.
  if (result < 0) chunk->Clear();
  return result;
}

}  // namespace vlpreset
