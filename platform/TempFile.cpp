/*
 * Finds the temporary folder once from the environment and makes unique files in it with mkostemp,
 * handing the open descriptor and the name the system chose to a TFileStream.
 */
#include "TempFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <vector>

namespace {

std::string ReadTempFolder()
{
    const char* value = std::getenv("TMPDIR");
    std::string folder = value != nullptr && *value != '\0' ? value : "/tmp";
    // Trailing slashes are cut so that one slash joins the name; a root of "/" stays whole and
    // gets no second slash.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

} // namespace

const std::string& SystemTempFolder()
{
    static const std::string folder = ReadTempFolder();
    return folder;
}

std::unique_ptr<TFileStream> CreateTempFile(std::string_view prefix)
{
    const std::string& folder = SystemTempFolder();
    std::string path = folder + (folder == "/" ? "" : "/");
    // A prefix shorter than three characters is taken whole.
    path += prefix.substr(0, 3);
    path += "XXXXXX";
    // mkostemp needs a writable buffer it can fill the X's into.
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    int descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0) {
        int error = errno;
        // The path in the message still ends in the X's, since the system did not fill them.
        throw EFCreateError("Cannot create file \"" + path + "\". " + SystemErrorMessage(error));
    }
    return std::make_unique<TFileStream>(descriptor, std::string(name.data()));
}
