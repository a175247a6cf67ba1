#pragma once
// The image-directory form's rules that need no window: the special
// folders by name, the folder list's items, the single-click walk and the
// sizes the form takes for a long folder name.

#include <string>
#include <vector>

namespace setup {

// The special folders of the form's list, in its order ("NAME=text").
constexpr int kSpecialFolderCount = 6;
extern const char* const kSpecialFolderItems[kSpecialFolderCount];
// The CSIDL number of a name before '=' ("FONTS" or "CSIDL_FONTS" -> 20); any other
// name, an empty one too, gives 0 (the desktop).
int CsidlFromName(const std::string& name);
// The name part of a list text: before the first '=', "" when there is
// none or it is the first character.
std::string SpecialFolderName(const std::string& text);

// The folder list for `current` (an absolute folder): the root "/", one
// item per level below it, then the subfolders of `current` in name order.
// `levels` counts the items up to and including `current`.
struct FolderItems {
    std::vector<std::string> items;
    int levels = 0;
};
FolderItems FolderListItems(const std::string& current);

// The folder a click on item `selected` leads to: the current folder or
// one of its ancestors by the path of that level, a subfolder below it.
// "" when `selected` is no item.
std::string SingleClickTarget(const std::vector<std::string>& items, const std::string& current, int selected);

// The form's and the label's sizes for a folder name of `length`
// characters; -1 leaves a size as it was.
struct DirFormSizes {
    int formWidth = -1;
    int labelWidth = -1;
    int fontSize = -1;
};
DirFormSizes SizesForPath(std::size_t length);

// Removes `folder` when it is empty; false when it holds anything or cannot
// be removed.
bool RemoveEmptyFolder(const std::string& folder);

} // namespace setup
