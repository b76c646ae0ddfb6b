// What a handle has open, and replacing a file by another while keeping what describes it: the calls
// with which a whole new file takes the place of an old one as the old one was.
#include "platform/PosixCore.h"
#include "platform/WinInternal.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

using namespace nolkrilm::platform;

namespace {

// 100-nanosecond steps since 1601, as Windows counts file times.
FILETIME FileTime(const timespec &time) {
    const uint64_t seconds1601 = static_cast<uint64_t>(time.tv_sec) + 11644473600ull;
    const uint64_t ticks = seconds1601 * 10000000ull + static_cast<uint64_t>(time.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

const char kAccessList[] = "system.posix_acl_access";

// The names of a list the system gives as zero-terminated texts one after another.
std::vector<std::string> Names(const std::vector<char> &list) {
    std::vector<std::string> names;
    for (size_t at = 0; at < list.size();) {
        const std::string name(list.data() + at);
        at += name.size() + 1;
        if (!name.empty())
            names.push_back(name);
    }
    return names;
}

// The extended attributes of the file named path itself; false with errno set when they cannot be
// listed (a file system without them lists none).
bool ListAttributes(const char *path, std::vector<std::string> &names) {
    for (;;) {
        const ssize_t size = ::llistxattr(path, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;
        std::vector<char> list(static_cast<size_t>(size));
        const ssize_t listed = ::llistxattr(path, list.data(), list.size());
        if (listed >= 0) {
            list.resize(static_cast<size_t>(listed));
            names = Names(list);
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}

// Gives the file open as descriptor the extended attributes of the file named source; the first
// failure's errno, or 0.
int CopyAttributes(const char *source, int descriptor) {
    std::vector<std::string> names;
    if (!ListAttributes(source, names))
        return errno;
    int failure = 0;
    bool hasAccessList = false;
    for (const std::string &name : names) {
        hasAccessList = hasAccessList || name == kAccessList;
        const ssize_t size = ::lgetxattr(source, name.c_str(), nullptr, 0);
        std::vector<char> value(size > 0 ? static_cast<size_t>(size) : 0);
        const ssize_t got = size < 0 ? -1 : ::lgetxattr(source, name.c_str(), value.data(), value.size());
        if (got < 0 || ::fsetxattr(descriptor, name.c_str(), value.data(), static_cast<size_t>(got), 0) != 0)
            failure = failure ? failure : errno;
    }
    // A new file takes the folder's default access list; the old file may have had none.
    if (!hasAccessList && ::fremovexattr(descriptor, kAccessList) != 0 && errno != ENODATA &&
        errno != ENOTSUP)
        failure = failure ? failure : errno;
    return failure;
}

// Gives the file open as descriptor the owner, group and permission bits of status; the first
// failure's errno, or 0. The bits come last, as a change of owner clears the set-id bits.
int CopyOwnerAndMode(const struct stat &status, int descriptor) {
    int failure = 0;
    if (::fchown(descriptor, status.st_uid, status.st_gid) != 0) {
        failure = errno;
        // Someone who may not give the file away may still give it one of their own groups.
        ::fchown(descriptor, static_cast<uid_t>(-1), status.st_gid);
    }
    if (::fchmod(descriptor, status.st_mode & 07777) != 0)
        failure = failure ? failure : errno;
    return failure;
}

BOOL Fail(int error, const char *path = nullptr) {
    SetLastErrorFromErrno(error, path);
    return FALSE;
}

} // namespace

DWORD GetFileType(HANDLE handle) {
    const int descriptor = DescriptorOf(handle);
    if (descriptor < 0)
        return FILE_TYPE_UNKNOWN;
    struct stat status;
    if (::fstat(descriptor, &status) != 0) {
        SetLastErrorFromErrno(errno);
        return FILE_TYPE_UNKNOWN;
    }
    if (S_ISREG(status.st_mode))
        return FILE_TYPE_DISK;
    if (S_ISCHR(status.st_mode))
        return FILE_TYPE_CHAR;
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))
        return FILE_TYPE_PIPE;
    SetLastError(ERROR_SUCCESS);
    return FILE_TYPE_UNKNOWN;
}

BOOL GetFileInformationByHandle(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION information) {
    const int descriptor = DescriptorOf(handle);
    if (descriptor < 0)
        return FALSE;
    if (!information) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat status;
    if (::fstat(descriptor, &status) != 0)
        return Fail(errno);
    const uint64_t size = static_cast<uint64_t>(status.st_size);
    const uint64_t index = static_cast<uint64_t>(status.st_ino);
    *information = BY_HANDLE_FILE_INFORMATION{};
    information->dwFileAttributes = S_ISDIR(status.st_mode)      ? FILE_ATTRIBUTE_DIRECTORY
                                    : (status.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL
                                                                 : FILE_ATTRIBUTE_READONLY;
    information->ftCreationTime = FileTime(status.st_ctim);
    information->ftLastAccessTime = FileTime(status.st_atim);
    information->ftLastWriteTime = FileTime(status.st_mtim);
    information->dwVolumeSerialNumber = static_cast<DWORD>(status.st_dev);
    information->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    information->nFileSizeLow = static_cast<DWORD>(size);
    information->nNumberOfLinks = static_cast<DWORD>(status.st_nlink);
    information->nFileIndexHigh = static_cast<DWORD>(index >> 32);
    information->nFileIndexLow = static_cast<DWORD>(index);
    return TRUE;
}

BOOL SetEndOfFile(HANDLE handle) {
    const int descriptor = DescriptorOf(handle);
    if (descriptor < 0)
        return FALSE;
    const off_t position = ::lseek(descriptor, 0, SEEK_CUR);
    if (position < 0)
        return Fail(errno);
    int result;
    do
        result = ::ftruncate(descriptor, position);
    while (result != 0 && errno == EINTR);
    if (result != 0)
        return Fail(errno == EBADF ? EACCES : errno);
    return TRUE;
}

BOOL ReplaceFileA(LPCSTR replacedName, LPCSTR replacementName, LPCSTR backup, DWORD flags, LPVOID exclude,
                  LPVOID reserved) {
    if (!replacedName || !replacementName || backup || exclude || reserved) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string replacedPath = ResolvedPath(replacedName);
    const std::string replacementPath = ResolvedPath(replacementName);
    const char *replaced = replacedPath.c_str();
    const char *replacement = replacementPath.c_str();
    struct stat old;
    if (::lstat(replaced, &old) != 0)
        return Fail(errno, replaced);
    if (!S_ISREG(old.st_mode))
        return Fail(EACCES);

    // Opened without following a link and without waiting, so nothing put in the replacement's place
    // meanwhile is changed or blocks the call.
    const int descriptor = RetryOpen(replacement, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return Fail(errno == ELOOP ? EACCES : errno, replacement);
    struct stat status;
    int failure = ::fstat(descriptor, &status) != 0 ? errno : S_ISREG(status.st_mode) ? 0 : EACCES;
    if (!failure) {
        const int merge = CopyOwnerAndMode(old, descriptor);
        if (!(flags & REPLACEFILE_IGNORE_MERGE_ERRORS))
            failure = merge;
    }
    if (!failure) {
        const int list = CopyAttributes(replaced, descriptor);
        if (!(flags & REPLACEFILE_IGNORE_ACL_ERRORS))
            failure = list;
    }
    ::close(descriptor);
    if (failure)
        return Fail(failure);
    if (::rename(replacement, replaced) != 0)
        return Fail(errno, replaced);
    if (!SyncFolder(FolderOf(replaced)))
        return Fail(errno);
    return TRUE;
}
