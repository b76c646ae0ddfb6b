#include "Utilities.h"

#include <cstring>

CUtilities::~CUtilities() = default;

bool CUtilities::CreateFolder(const char *path, std::string &error) {
    if (!path || !*path || std::strlen(path) > MAX_PATH || PathIsRelativeA(path)) {
        error = "Invalid path.";
        return false;
    }
    if (PathIsDirectoryA(path))
        return true;

    // One character more than MAX_PATH holds: a path of exactly MAX_PATH characters passes the
    // length test, and its copy must keep the last character or the parent would come out wrong.
    char parent[MAX_PATH + 1];
    lstrcpynA(parent, path, sizeof parent);
    PathRemoveBackslashA(parent);
    if (!PathRemoveFileSpecA(parent)) {
        error = "Invalid path.";
        return false;
    }
    if (!CreateFolder(parent, error))
        return false;
    if (!CreateDirectoryA(path, nullptr)) {
        error = GetLastErrorText();
        return false;
    }
    return true;
}

std::string CUtilities::GetLastErrorText() {
    char *text = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                            FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                        nullptr, GetLastError(), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                        reinterpret_cast<LPSTR>(&text), 0, nullptr);
    if (length == 0)
        return "Unknown error.";
    std::string result(text, length);
    LocalFree(text);
    return result;
}

HRESULT CUtilities::GetFolderPath(HWND, int csidl, HANDLE token, DWORD flags, char *path) {
    return SHGetFolderPathA(nullptr, csidl, token, flags, path);
}
