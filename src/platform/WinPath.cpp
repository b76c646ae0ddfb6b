// The path calls, over '/' as the separator and with Windows' MAX_PATH limit on what they build.
#include "platform/WinInternal.h"

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace nolkrilm::platform {

// An empty path gives "." as a bare name does, and "//" shrinks to "/" because the trimming stops
// at one character.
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

std::string ResolvedPath(const char *path) {
    const std::string text(path);
    if (text.empty())
        return text;
    const bool absolute = text.front() == '/';
    std::vector<std::string> parts;
    // How many of parts, from the front, are ".." that cannot be resolved in the text.
    size_t upward = 0;
    std::string::size_type start = 0;
    // The bound includes text.size() so that an empty last part after a trailing '/' is still
    // visited and skipped; the next start is then size + 1, which ends the loop.
    while (start <= text.size()) {
        std::string::size_type end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string part = text.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part != "..") {
            parts.push_back(part);
        } else if (parts.size() > upward) {
            // Only a real name may be taken back, never one of the leading "..": "../a/../.." goes
            // [..], [.., a], [..], [.., ..] and gives "../..".
            parts.pop_back();
        } else if (!absolute) {
            // Above the root there is only the root; above a relative start, the working folder's parent.
            parts.push_back(part);
            ++upward;
        }
    }
    std::string result = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            result += '/';
        result += parts[i];
    }
    if (result.empty())
        return ".";
    // "a/b/../" gives "a/", while "/../" is already "/" and gets no second separator.
    if (text.back() == '/' && result.back() != '/')
        result += '/';
    return result;
}

} // namespace nolkrilm::platform

using nolkrilm::platform::ResolvedPath;

// Appends in place, so path must have room for MAX_PATH characters; on failure it is left as it
// was.
BOOL PathAppendA(LPSTR path, LPCSTR more) {
    if (!path || !more)
        return FALSE;
    size_t length = strnlen(path, MAX_PATH);
    if (length == MAX_PATH || !*more)
        return length < MAX_PATH;
    bool hadSeparator = *more == '/';
    while (*more == '/')
        ++more;
    // An empty path takes a separator only if more began with one: "" and "/x" give "/x", "" and
    // "x" give "x".
    bool needsSeparator = length == 0 ? hadSeparator : path[length - 1] != '/';
    size_t moreLength = std::strlen(more);
    if (length + (needsSeparator ? 1 : 0) + moreLength + 1 > MAX_PATH)
        return FALSE;
    if (needsSeparator)
        path[length++] = '/';
    std::memcpy(path + length, more, moreLength + 1);
    return TRUE;
}

// Cuts at the last separator: "a/b" becomes "a", "a/b/" becomes "a/b", "b" becomes "", and "/"
// alone returns FALSE unchanged.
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

// The result is built in its own string first, so destination may be the same buffer as path, and
// a result too long leaves it untouched.
BOOL PathCanonicalizeA(LPSTR destination, LPCSTR path) {
    if (!destination || !path)
        return FALSE;
    const std::string resolved = ResolvedPath(path);
    if (resolved.size() + 1 > MAX_PATH)
        return FALSE;
    std::memcpy(destination, resolved.c_str(), resolved.size() + 1);
    return TRUE;
}

BOOL PathIsDirectoryA(LPCSTR path) {
    struct stat status;
    return path && ::stat(ResolvedPath(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

BOOL PathIsRelativeA(LPCSTR path) {
    return !path || *path != '/';
}

// Removes one separator at most and returns a pointer to the terminator, not to the start; "/"
// stays whole.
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
    return path && ::stat(ResolvedPath(path).c_str(), &status) == 0;
}

// maxLength counts the terminator: 4 with "abcdef" stores "abc". With 0 or less nothing is
// written, not even a terminator.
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
