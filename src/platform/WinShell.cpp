// The two shell folders the engine asks for, from the environment or from where this code is installed.
#include "platform/PosixCore.h"
#include "platform/WinInternal.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <link.h>
#include <string>
#include <unistd.h>

namespace {

using nolkrilm::platform::NonEmptyVariable;

// The file of the binary that holds this code: the COM module, or an executable the engine is linked into.
std::string ModuleFile() {
    Dl_info info;
    link_map *map = nullptr;
    if (::dladdr1(reinterpret_cast<void *>(&SHGetFolderPathA), &info, reinterpret_cast<void **>(&map),
                  RTLD_DL_LINKMAP) &&
        map && map->l_name && *map->l_name) {
        char resolved[PATH_MAX];
        if (::realpath(map->l_name, resolved))
            return resolved;
        return map->l_name;
    }
    // The main program's link map has no name.
    char executable[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", executable, sizeof executable - 1);
    if (length <= 0)
        return std::string();
    return std::string(executable, static_cast<size_t>(length));
}

std::string CommonProgramFilesFolder() {
    if (const char *value = NonEmptyVariable("CommonProgramFiles"))
        return value;
    std::string module = ModuleFile();
    if (module.empty() || module[0] != '/')
        return std::string();
    std::filesystem::path folder = std::filesystem::path(module).parent_path() / ".." / "share";
    return folder.lexically_normal().string();
}

std::string AppDataFolder() {
    if (const char *value = NonEmptyVariable("APPDATA"))
        return value;
    // A relative data home is not valid and is ignored, as the base-directory convention asks.
    if (const char *dataHome = NonEmptyVariable("XDG_DATA_HOME"); dataHome && *dataHome == '/')
        return dataHome;
    if (const char *home = NonEmptyVariable("HOME"))
        return std::string(home) + "/.local/share";
    return std::string();
}

} // namespace

HRESULT SHGetFolderPathA(HWND, int folder, HANDLE, DWORD, LPSTR path) {
    if (!path)
        return E_INVALIDARG;
    *path = '\0';
    std::string value;
    if (folder == CSIDL_PROGRAM_FILES_COMMON)
        value = CommonProgramFilesFolder();
    else if (folder == CSIDL_APPDATA)
        value = AppDataFolder();
    else
        return E_INVALIDARG;
    while (value.size() > 1 && value.back() == '/')
        value.pop_back();
    if (value.empty() || value.size() + 1 > MAX_PATH)
        return E_FAIL;
    std::memcpy(path, value.c_str(), value.size() + 1);
    return S_OK;
}
