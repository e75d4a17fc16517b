#pragma once
// A popup menu's entry list: three parallel lists (label, command code,
// file). Worker threads build one aside and hand it to the editor's thread,
// where it replaces a popup's entries whole.
//
// Labels may be markers: "<SEP>" a separator, "<SUB>name" opens a submenu,
// "</SUB>" closes the innermost one. Markers carry command 0 and no file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct VLMenuEntries
{
  std::vector<std::string> itemLabels;
  std::vector<intptr_t> itemData;
  std::vector<std::optional<std::string>> itemFiles;

  int AddItem(std::string label, intptr_t command = 0, std::optional<std::string> file = std::nullopt)
  {
    itemLabels.push_back(std::move(label));
    itemData.push_back(command);
    itemFiles.push_back(std::move(file));
    return static_cast<int>(itemLabels.size()) - 1;
  }
  std::size_t size() const { return itemLabels.size(); }
  bool empty() const { return itemLabels.empty(); }
  void clear()
  {
    itemLabels.clear();
    itemData.clear();
    itemFiles.clear();
  }
};
