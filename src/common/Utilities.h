// Static helpers over the operating system.
#pragma once

#include "platform/Owned.h"
#include "platform/Win32.h"

#include <memory>
#include <optional>
#include <string>

class CUtilities {
public:
    virtual ~CUtilities();

    // Creates the folder with its missing parents. On failure error becomes "Invalid path." or the
    // system's text; on success it is left as it was.
    static bool CreateFolder(const char *path, std::string &error);
    // The system's text for the calling thread's last error, or "Unknown error.".
    static std::string GetLastErrorText();
    // SHGetFolderPathA with no window; path holds MAX_PATH characters.
    static HRESULT GetFolderPath(HWND window, int csidl, HANDLE token, DWORD flags, char *path);

private:
    CUtilities() = delete;
};

// An open file, closed when the holder goes out of scope, so every way out of a file's use closes it.
using CFileHandle = nolkrilm::platform::OwnedFileHandle;

// The step of a file's use that failed; FileFailure words the detail text after it.
enum class FileStep { Open, Access, Create, Read, Write };

// Reads a whole file through the platform's file calls into a buffer one byte longer than the file,
// so the text always ends in a zero byte, also after a short read. On failure the buffer is empty, the
// last error tells why, and the result is the step that failed, for FileFailure; none on success.
std::optional<FileStep> ReadWholeFile(const std::string &path, std::unique_ptr<char[]> &buffer, DWORD &read);

// The detail text of a failed step on a file ("Failed to open '<path>' on '<place>'.\n<system text>"
// and its like), with the reporting place and the system's text for the last error.
std::string FileFailure(FileStep step, const std::string &path, const char *file, int line);
