// Where a program keeps its files for the user, by the XDG base directory
// rule: configuration under $XDG_CONFIG_HOME, else ~/.config; data under
// $XDG_DATA_HOME, else ~/.local/share. A variable that holds no absolute
// path counts as not set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class TUserFolder : uint8_t { Config, Data };

// The base folder, then the program's folder, then the name. Raises
// Exception "The home folder is not known (HOME is not set)." when the home
// folder is needed and HOME holds no absolute path.
std::string UserFilePath(TUserFolder folder, std::string_view program, std::string_view name);

// Makes the folder of a file of the user's, mode 0700, when there is none
// yet; raises EInOutError when it cannot be made.
void CreateFolderOf(const std::string& filePath);
