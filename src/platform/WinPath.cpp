// The path calls, over '/' as the separator and with Windows' MAX_PATH limit on what they build.
#include "platform/WinInternal.h"

#include <cstring>
#include <sys/stat.h>

namespace nolkrilm::platform {

std::string FolderOf(const char *path) {
    std::string folder(path);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::string::size_type slash = folder.rfind('/');
    if (slash == std::string::npos)
        return ".";
    folder.resize(slash == 0 ? 1 : slash);
    return folder;
}

} // namespace nolkrilm::platform

BOOL PathAppendA(LPSTR path, LPCSTR more) {
    if (!path || !more)
        return FALSE;
    size_t length = strnlen(path, MAX_PATH);
    if (length == MAX_PATH || !*more)
        return length < MAX_PATH;
    bool hadSeparator = *more == '/';
    while (*more == '/')
        ++more;
    bool needsSeparator = length == 0 ? hadSeparator : path[length - 1] != '/';
    size_t moreLength = std::strlen(more);
    if (length + (needsSeparator ? 1 : 0) + moreLength + 1 > MAX_PATH)
        return FALSE;
    if (needsSeparator)
        path[length++] = '/';
    std::memcpy(path + length, more, moreLength + 1);
    return TRUE;
}

BOOL PathRemoveFileSpecA(LPSTR path) {
    if (!path || !*path)
        return FALSE;
    char *slash = std::strrchr(path, '/');
    if (!slash) {
        *path = '\0';
        return TRUE;
    }
    // The root keeps its separator, as a drive's root does.
    if (slash == path) {
        if (!slash[1])
            return FALSE;
        slash[1] = '\0';
        return TRUE;
    }
    *slash = '\0';
    return TRUE;
}

BOOL PathIsDirectoryA(LPCSTR path) {
    struct stat status;
    return path && ::stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

BOOL PathIsRelativeA(LPCSTR path) {
    return !path || *path != '/';
}

LPSTR PathRemoveBackslashA(LPSTR path) {
    if (!path)
        return nullptr;
    size_t length = std::strlen(path);
    if (length > 1 && path[length - 1] == '/')
        path[--length] = '\0';
    return path + length;
}

BOOL PathFileExistsA(LPCSTR path) {
    struct stat status;
    return path && ::stat(path, &status) == 0;
}

LPSTR lstrcpynA(LPSTR destination, LPCSTR source, int maxLength) {
    if (!destination || !source)
        return nullptr;
    if (maxLength <= 0)
        return destination;
    size_t count = strnlen(source, static_cast<size_t>(maxLength - 1));
    std::memcpy(destination, source, count);
    destination[count] = '\0';
    return destination;
}
