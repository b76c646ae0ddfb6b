#include "FilePath.h"

#include <algorithm>
#include <cstring>

std::string FolderPart(const std::string &path) {
    std::string folder(path);
    folder.resize(std::max<size_t>(path.size(), MAX_PATH) + 1, '\0');
    PathRemoveFileSpecA(folder.data());
    folder.resize(std::strlen(folder.c_str()));
    return folder;
}

std::string FinalPath(HANDLE file, const std::string &openedAs) {
    std::string path(MAX_PATH, '\0');
    DWORD length = GetFinalPathNameByHandleA(file, path.data(), static_cast<DWORD>(path.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length >= path.size()) {
        path.resize(length);
        length = GetFinalPathNameByHandleA(file, path.data(), static_cast<DWORD>(path.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    if (length == 0 || length >= path.size())
        return openedAs;
    path.resize(length);
    // The system gives the long form ("\\?\C:\...", "\\?\UNC\server\..."); the plain one names the
    // same file.
    if (path.compare(0, 8, "\\\\?\\UNC\\") == 0)
        path.replace(0, 8, "\\\\");
    else if (path.compare(0, 4, "\\\\?\\") == 0)
        path.erase(0, 4);
    return path;
}
