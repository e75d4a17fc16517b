/*
 * Reads a file's ELF headers with positioned reads before the dynamic loader maps it. It checks
 * that the header, the program header table, every segment with file bytes and any section header
 * table fit inside the size fstat reports. Each failed check returns false with a readable reason.
 * A file that cannot be opened returns true with the errno text, leaving the failure to the
 * loader.
 */
#include "corefoundation/LoadableLibrary.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kzcf {

namespace {

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
using Ehdr = Elf64_Ehdr;
using Phdr = Elf64_Phdr;
constexpr unsigned char kClass = ELFCLASS64;
#else
using Ehdr = Elf32_Ehdr;
using Phdr = Elf32_Phdr;
constexpr unsigned char kClass = ELFCLASS32;
#endif

// Reads exactly `size` bytes at `at`, looping over short reads and retrying on EINTR; an error or
// end of file before all bytes arrive gives false.
bool ReadAt(int fd, void* into, size_t size, off_t at) {
  auto* p = static_cast<char*>(into);
  while (size > 0) {
    const ssize_t n = ::pread(fd, p, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
    at += n;
  }
  return true;
}

// Testing offset first keeps fileSize - offset from wrapping; e.g. fileSize 100, offset 90, length
// 20 fails because 20 > 10.
bool Within(unsigned long long offset, unsigned long long length, unsigned long long fileSize) {
  return offset <= fileSize && length <= fileSize - offset;
}

}  // namespace

bool CheckLoadableLibrary(const std::string& path, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return true;  // the loader says why it cannot open it
  }
  // Closes the descriptor on every return below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "not a regular file";
    return false;
  }
  const auto size = static_cast<unsigned long long>(st.st_size);
  Ehdr eh{};
  if (size < sizeof eh || !ReadAt(fd, &eh, sizeof eh, 0)) {
    why = "the file is shorter than an ELF header";
    return false;
  }
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) {
    why = "not an ELF file";
    return false;
  }
  // The entry size must equal this build's Phdr, because the table is read straight into a vector
  // of Phdr.
  if (eh.e_ident[EI_CLASS] != kClass || eh.e_type != ET_DYN || eh.e_phentsize != sizeof(Phdr) || eh.e_phnum == 0) {
    why = "not a shared library for this machine";
    return false;
  }
  const unsigned long long phBytes = static_cast<unsigned long long>(eh.e_phnum) * sizeof(Phdr);
  if (!Within(eh.e_phoff, phBytes, size)) {
    why = "the file ends inside its program headers";
    return false;
  }
  std::vector<Phdr> ph(eh.e_phnum);
  if (!ReadAt(fd, ph.data(), phBytes, static_cast<off_t>(eh.e_phoff))) {
    why = "its program headers cannot be read";
    return false;
  }
  for (const Phdr& p : ph) {
    // Null entries and segments with no file bytes occupy nothing in the file, so they are not
    // measured.
    if (p.p_type == PT_NULL || p.p_filesz == 0) continue;
    if (!Within(p.p_offset, p.p_filesz, size)) {
      why = "the file is " + std::to_string(size) + " bytes long, its segments need " +
            std::to_string(static_cast<unsigned long long>(p.p_offset) + p.p_filesz);
      return false;
    }
  }
  // A zero e_shoff means there is no section header table to check.
  if (eh.e_shoff != 0 &&
      !Within(eh.e_shoff, static_cast<unsigned long long>(eh.e_shnum) * eh.e_shentsize, size)) {
    why = "the file ends before its section headers";
    return false;
  }
  return true;
}

}  // namespace kzcf
