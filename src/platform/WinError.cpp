// Last-error codes, their texts and the local heap that FormatMessageA allocates from.
#include "platform/WinInternal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace nolkrilm::platform {

namespace {

// Each thread keeps its own code, so a failure on one thread cannot overwrite what another is
// about to read. The functions here leave it alone when they succeed, so it tells something only
// right after a call that reported failure.
thread_local DWORD t_lastError = ERROR_SUCCESS;

// A Win32 code, the errno it stands for (0: none), and the text for codes without an errno.
struct ErrorEntry {
    DWORD code;
    int error;
    // Null means strerror_r supplies the wording when the message is formatted. A row with errno 0
    // therefore needs a text of its own, or FormatMessageA finds nothing to say for its code.
    const char *text;
};

// The first entry for an errno is the code that errno maps to.
const ErrorEntry kErrors[] = {
    {ERROR_SUCCESS, 0, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, ENOSYS, nullptr},
    {ERROR_FILE_NOT_FOUND, ENOENT, nullptr},
    {ERROR_PATH_NOT_FOUND, ENOENT, nullptr},
    {ERROR_PATH_NOT_FOUND, ENOTDIR, nullptr},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE, nullptr},
    {ERROR_TOO_MANY_OPEN_FILES, ENFILE, nullptr},
    {ERROR_ACCESS_DENIED, EACCES, nullptr},
    {ERROR_ACCESS_DENIED, EPERM, nullptr},
    {ERROR_ACCESS_DENIED, EISDIR, nullptr},
    {ERROR_INVALID_HANDLE, EBADF, nullptr},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM, nullptr},
    {ERROR_OUTOFMEMORY, ENOMEM, nullptr},
    {ERROR_NOT_SAME_DEVICE, EXDEV, nullptr},
    {ERROR_WRITE_PROTECT, EROFS, nullptr},
    {ERROR_WRITE_FAULT, EIO, nullptr},
    {ERROR_READ_FAULT, EIO, nullptr},
    {ERROR_SHARING_VIOLATION, 0,
     "The process cannot access the file because it is being used by another process."},
    {ERROR_LOCK_VIOLATION, ENOLCK, nullptr},
    {ERROR_HANDLE_EOF, 0, "The end of the file has been reached."},
    {ERROR_HANDLE_DISK_FULL, EFBIG, nullptr},
    {ERROR_NOT_SUPPORTED, ENOTSUP, nullptr},
    {ERROR_FILE_EXISTS, EEXIST, nullptr},
    {ERROR_INVALID_PARAMETER, EINVAL, nullptr},
    {ERROR_BUSY, EBUSY, nullptr},
    {ERROR_DISK_FULL, ENOSPC, nullptr},
    {ERROR_DISK_FULL, EDQUOT, nullptr},
    {ERROR_INSUFFICIENT_BUFFER, 0, "The buffer given to the call is too small for its result."},
    {ERROR_INVALID_NAME, 0, "The file name, folder name or path syntax is not valid."},
    {ERROR_DIR_NOT_EMPTY, ENOTEMPTY, nullptr},
    {ERROR_BAD_PATHNAME, 0, "The path is not valid."},
    {ERROR_ALREADY_EXISTS, EEXIST, nullptr},
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG, nullptr},
    {ERROR_CANT_ACCESS_FILE, 0, "The file cannot be accessed: it is neither a file nor a device."},
    {ERROR_CANT_RESOLVE_FILENAME, ELOOP, nullptr},
    {ERROR_MORE_DATA, 0, "More data is available than the buffer can hold."},
    {ERROR_NO_MORE_ITEMS, 0, "No more items are available."},
    {ERROR_DIRECTORY, 0, "The name does not name a folder."},
    {ERROR_MR_MID_NOT_FOUND, 0, "There is no text for the message number."},
    {ERROR_BADDB, 0, "The registry file is damaged."},
    {ERROR_BADKEY, 0, "The registry key is not valid."},
    {ERROR_CANTOPEN, 0, "The registry key cannot be opened."},
    {ERROR_CANTREAD, 0, "The registry key cannot be read."},
    {ERROR_CANTWRITE, 0, "The registry key cannot be written."},
    {ERROR_KEY_DELETED, 0, "The registry key has been deleted."},
    {ERROR_NO_UNICODE_TRANSLATION, 0, "The text holds a character that has no equivalent in the code page."},
};

// A code may have several rows, and the first one decides its message: ERROR_ACCESS_DENIED is
// described with the text of EACCES, not EPERM or EISDIR.
const ErrorEntry *FindByCode(DWORD code) {
    for (const ErrorEntry &entry : kErrors)
        if (entry.code == code)
            return &entry;
    return nullptr;
}

// strerror_r comes in two flavours; both leave the text in one of these two places.
[[maybe_unused]] const char *ErrnoText(int result, const char *buffer) {
    // Overload resolution on the return type of strerror_r picks the right version at compile
    // time. An int result other than 0 is a failure, and the buffer is then not used.
    return result == 0 ? buffer : nullptr;
}
// This flavour may return a constant string and leave the buffer untouched, so only the returned
// pointer counts.
[[maybe_unused]] const char *ErrnoText(const char *result, const char *) {
    return result;
}

// Errno values are small; anything else with the flag is no code of ours.
constexpr DWORD kErrnoMask = 0xFFF;

bool KnownErrno(int error) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 32)
    // strerror_r can produce wording even for numbers that mean nothing, so its text cannot serve
    // as the test; this call returns null for them.
    return ::strerrorname_np(error) != nullptr;
#else
    return error > 0;
#endif
}

// Any stat failure counts as a missing folder, including a lack of permission on the way to it. A
// symbolic link to a folder is followed and accepted.
bool ParentFolderExists(const char *path) {
    struct stat status;
    return ::stat(FolderOf(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

DWORD ErrorFromErrno(int error, const char *path) {
    // ENOENT does not tell whether the last name or a folder before it is missing, while Win32 has
    // a code for each. With a null path the table alone decides and gives ERROR_FILE_NOT_FOUND.
    if (error == ENOENT && path && !ParentFolderExists(path))
        return ERROR_PATH_NOT_FOUND;
    // Row order matters: ENOMEM gives ERROR_NOT_ENOUGH_MEMORY because that row precedes
    // ERROR_OUTOFMEMORY.
    for (const ErrorEntry &entry : kErrors)
        if (entry.error == error && error != 0)
            return entry.code;
    // An errno without a row travels inside the code itself, in the low 12 bits, and
    // FormatMessageA unpacks it again.
    return kErrnoCodeFlag | (static_cast<DWORD>(error) & kErrnoMask);
}

DWORD SetLastErrorFromErrno(int error, const char *path) {
    DWORD code = ErrorFromErrno(error, path);
    t_lastError = code;
    return code;
}

} // namespace nolkrilm::platform

using namespace nolkrilm::platform;

DWORD GetLastError() {
    return t_lastError;
}

void SetLastError(DWORD error) {
    t_lastError = error;
}

// With FORMAT_MESSAGE_ALLOCATE_BUFFER, buffer is really the address of a pointer that receives the
// new block. It is set to null before the lookup, so later failures leave null there. The caller
// releases the block with LocalFree.
DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD, void *) {
    const DWORD supported =
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
    if (!buffer || (flags & ~supported) || !(flags & FORMAT_MESSAGE_FROM_SYSTEM) ||
        !(flags & FORMAT_MESSAGE_ALLOCATE_BUFFER)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    *reinterpret_cast<LPSTR *>(buffer) = nullptr;

    const char *text = nullptr;
    char errnoBuffer[256];
    int error = 0;
    // All bits above the low 12 must equal the flag exactly; other codes go to the table.
    if ((messageId & ~kErrnoMask) == kErrnoCodeFlag) {
        error = static_cast<int>(messageId & kErrnoMask);
        if (!KnownErrno(error))
            error = 0;
    } else if (const ErrorEntry *entry = FindByCode(messageId)) {
        text = entry->text;
        error = entry->error;
    }
    if (!text && error != 0)
        text = ErrnoText(::strerror_r(error, errnoBuffer, sizeof errnoBuffer), errnoBuffer);
    if (!text) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }

    size_t length = std::strlen(text);
    // Three extra bytes hold CR, LF and the terminator. "The path is not valid." has 22
    // characters, so 25 bytes are allocated and 24 is returned.
    char *message = static_cast<char *>(LocalAlloc(LMEM_FIXED, length + 3));
    if (!message) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    std::memcpy(message, text, length);
    std::memcpy(message + length, "\r\n", 3);
    *reinterpret_cast<LPSTR *>(buffer) = message;
    return static_cast<DWORD>(length + 2);
}

HLOCAL LocalAlloc(UINT flags, size_t bytes) {
    // A zero-byte block is still a block that LocalFree accepts.
    size_t size = bytes ? bytes : 1;
    void *memory = (flags & LMEM_ZEROINIT) ? std::calloc(1, size) : std::malloc(size);
    if (!memory)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return memory;
}

// A null argument is harmless, since free ignores it. The null result is how the Win32 call
// reports success.
HLOCAL LocalFree(HLOCAL memory) {
    std::free(memory);
    return nullptr;
}
