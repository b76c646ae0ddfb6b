// Static helpers over the operating system.
#pragma once

#include "platform/Win32.h"

#include <memory>
#include <string>

class CUtilities {
public:
    virtual ~CUtilities();

    // Creates the folder with its missing parents. On failure error becomes "Invalid path." or the
    // system's text; on success it is left as it was.
    static bool CreateFolder(const char* path, std::string& error);
    // The system's text for the calling thread's last error, or "Unknown error.".
    static std::string GetLastErrorText();
    // SHGetFolderPathA with no window; path holds MAX_PATH characters.
    static HRESULT GetFolderPath(HWND window, int csidl, HANDLE token, DWORD flags, char* path);

private:
    CUtilities() = delete;
};

// An open file, closed when the holder goes out of scope, so every way out of a file's use closes it.
class CFileHandle {
public:
    explicit CFileHandle(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}
    ~CFileHandle() { Close(); }
    CFileHandle(const CFileHandle &) = delete;
    CFileHandle &operator=(const CFileHandle &) = delete;

    bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return m_handle; }
    void Reset(HANDLE handle) {
        Close();
        m_handle = handle;
    }
    void Close() {
        if (IsOpen())
            CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_handle;
};

// Reads a whole file through the platform's file calls into a buffer one byte longer than the file,
// so the text always ends in a zero byte, also after a short read. On failure the buffer is empty, the
// last error tells why, and the result is the detail format of the step that failed ("Failed to open
// '%s' on '%s:%d'.\n%s" and its like), to be filled by FileFailure; null on success.
const char *ReadWholeFile(const std::string &path, std::unique_ptr<char[]> &buffer, DWORD &read);

// A detail format of a failed call on a file, filled with the path, the reporting place and the
// system's text for the last error.
std::string FileFailure(const char *format, const std::string &path, const char *file, int line);
