// kzhost: loads plug-in bundles the way an AudioUnit host does.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "corefoundation/CoreFoundation.h"
#include "kzhost/Cli.h"

int main(int argc, char** argv) {
  // What plug-ins see as the host application.
  KZBundleSetMainIdentifier("com.veltrano.kzhost");
  std::vector<std::string> args(argv + 1, argv + argc);
  return kzhost::RunKzhost(args, std::cout, std::cerr, isatty(2) != 0);
}
