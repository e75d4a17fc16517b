// hex2bin <in> <out>: a kept input as the bytes the fuzzer reads.
#include <cstdio>
#include <fstream>

#include "hexinput.h"

int main(int argc, char** argv)
{
  if (argc != 3) return 2;
  std::string bytes;
  if (!KZReadFuzzInput(argv[1], &bytes))
  {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  std::ofstream(argv[2], std::ios::binary) << bytes;
  return 0;
}
