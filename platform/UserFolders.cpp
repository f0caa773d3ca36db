/*
 * Builds the paths of a user's files by the XDG rule with HOME as the fallback, and makes a
 * missing folder of such a file with access for the owner alone.
 */
#include "UserFolders.h"

#include "SysUtils.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace {

bool IsAbsolute(const char* path)
{
    // A null value, an empty one or a relative path counts as not set.
    return path != nullptr && path[0] == '/';
}

std::filesystem::path BaseFolder(TUserFolder folder)
{
    const char* variable = std::getenv(folder == TUserFolder::Config ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME");
    if (IsAbsolute(variable))
        return variable;
    const char* home = std::getenv("HOME");
    if (!IsAbsolute(home))
        throw Exception("The home folder is not known (HOME is not set).");
    const std::filesystem::path homeFolder(home);
    return folder == TUserFolder::Config ? homeFolder / ".config" : homeFolder / ".local" / "share";
}

} // namespace

std::string UserFilePath(TUserFolder folder, std::string_view program, std::string_view name)
{
    return (BaseFolder(folder) / program / name).string();
}

void CreateFolderOf(const std::string& filePath)
{
    std::filesystem::path folder = std::filesystem::path(filePath).parent_path();
    // A bare file name has no folder to make.
    if (folder.empty())
        return;
    std::error_code error;
    // An existing folder is left with the mode it has.
    if (std::filesystem::exists(folder, error))
        return;
    std::filesystem::create_directories(folder, error);
    if (error)
        throw InOutErrorFromSystem(error.value());
    ::chmod(folder.c_str(), 0700);
}
