#pragma once
// A look at a shared library before the dynamic loader maps it: a file cut
// short or overwritten makes the loader fault on pages past its end instead
// of failing, so it is checked here first.

#include <string>

namespace kzcf {

// True when `path` holds a complete ELF shared object of this machine's
// class: its header, its program headers and every segment they describe lie
// within the file. Otherwise false with the reason in `why`.
bool CheckLoadableLibrary(const std::string& path, std::string& why);

}  // namespace kzcf
