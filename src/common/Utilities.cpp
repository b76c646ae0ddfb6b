#include "Utilities.h"

#include "Text.h"

#include <cstring>
#include <new>

CUtilities::~CUtilities() = default;

bool CUtilities::CreateFolder(const char *path, std::string &error) {
    if (!path || !*path || std::strlen(path) > MAX_PATH || PathIsRelativeA(path)) {
        error = "Invalid path.";
        return false;
    }
    // The folder is climbed in its resolved form: the text of "x/y/.." would have y made first and
    // then x refused as existing. A path of MAX_PATH characters has no room for the result and is
    // climbed as given.
    char canonical[MAX_PATH];
    if (std::strlen(path) < MAX_PATH && PathCanonicalizeA(canonical, path))
        path = canonical;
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

std::optional<FileStep> ReadWholeFile(const std::string &path, std::unique_ptr<char[]> &buffer, DWORD &read) {
    buffer.reset();
    read = 0;
    const CFileHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return FileStep::Open;
    const DWORD size = GetFileSize(file.Get(), nullptr);
    if (size == INVALID_FILE_SIZE)
        return FileStep::Access;
    buffer.reset(new (std::nothrow) char[static_cast<size_t>(size) + 1]());
    if (!buffer) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FileStep::Read;
    }
    if (!ReadFile(file.Get(), buffer.get(), size, &read, nullptr)) {
        const DWORD error = GetLastError();
        buffer.reset();
        read = 0;
        SetLastError(error);
        return FileStep::Read;
    }
    return std::nullopt;
}

std::string FileFailure(FileStep step, const std::string &path, const char *file, int line) {
    const std::string system = CUtilities::GetLastErrorText();
    switch (step) {
    case FileStep::Open:
        return FormatText("Failed to open '%s' on '%s:%d'.\n%s", path.c_str(), file, line, system.c_str());
    case FileStep::Access:
        return FormatText("File I/O error accessing '%s' on '%s:%d'.\n%s", path.c_str(), file, line,
                          system.c_str());
    case FileStep::Create:
        return FormatText("Failed to create '%s' on '%s:%d'.\n%s", path.c_str(), file, line, system.c_str());
    case FileStep::Read:
        return FormatText("Failed to read '%s' on '%s:%d'.\n%s", path.c_str(), file, line, system.c_str());
    case FileStep::Write:
        break;
    }
    return FormatText("Failed to write '%s' on '%s:%d'.\n%s", path.c_str(), file, line, system.c_str());
}
