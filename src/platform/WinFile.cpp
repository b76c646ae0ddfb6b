// Files over POSIX descriptors. A HANDLE is a heap object that owns one descriptor; share modes are
// flock locks on the open file description, so they hold between processes and between two opens
// within one process alike.
#include "platform/PosixCore.h"
#include "platform/WinInternal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace nolkrilm::platform;

namespace {

struct FileObject {
    static constexpr uint32_t kMagic = 0x4E524649; // "NRFI"
    uint32_t magic = kMagic;
    int descriptor = -1;
};

FileObject *FileFromHandle(HANDLE handle) {
    auto *file = static_cast<FileObject *>(handle);
    if (!file || handle == INVALID_HANDLE_VALUE || file->magic != FileObject::kMagic) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return file;
}

// The handle is known good, so a bad descriptor means an open without that access, as on Windows.
DWORD ReadWriteError(int error, DWORD ioFault) {
    if (error == EBADF)
        return ERROR_ACCESS_DENIED;
    return error == EIO ? ioFault : ErrorFromErrno(error);
}

// The file of a read or a write, with the count of bytes done set to 0 as Windows does first.
FileObject *FileForTransfer(HANDLE handle, LPCVOID buffer, DWORD bytes, LPDWORD done,
                            LPOVERLAPPED overlapped) {
    if (done)
        *done = 0;
    FileObject *file = FileFromHandle(handle);
    if (file && (overlapped || (!buffer && bytes))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return file;
}

// Opens the file, creating it when the disposition asks for that; created tells whether this call
// made it. Another process may create or delete the file in between, hence the loop.
int OpenForDisposition(const char *path, int accessFlags, DWORD disposition, bool &created) {
    created = false;
    bool mayCreate = disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
    if (!mayCreate)
        return RetryOpen(path, accessFlags);
    for (int attempt = 0; attempt < 8; ++attempt) {
        int descriptor = RetryOpen(path, accessFlags | O_CREAT | O_EXCL);
        if (descriptor >= 0) {
            created = true;
            return descriptor;
        }
        if (errno != EEXIST || disposition == CREATE_NEW)
            return -1;
        descriptor = RetryOpen(path, accessFlags);
        if (descriptor >= 0 || errno != ENOENT)
            return descriptor;
    }
    // Still there and still missing: a symbolic link to nowhere. Create its target, as an open through
    // the link would; whether this call made it is unknown, so it is never removed again.
    return RetryOpen(path, accessFlags | O_CREAT);
}

// The lock that stands for the share mode: none when others may both read and write, a shared one
// for a read-only open that lets others read, an exclusive one otherwise.
// Every open holds a lock, so an open that shares nothing conflicts with every other open of the file,
// whatever that one shares; opens that share with each other coexist under shared locks.
int LockForShareMode(DWORD desiredAccess, DWORD shareMode) {
    bool sharesRead = shareMode & FILE_SHARE_READ;
    bool sharesWrite = shareMode & FILE_SHARE_WRITE;
    if (sharesRead && (sharesWrite || !(desiredAccess & GENERIC_WRITE)))
        return LOCK_SH;
    return LOCK_EX;
}

// Removes the file this open created, unless someone has replaced it meanwhile.
void RemoveCreatedFile(const char *path, int descriptor) {
    struct stat ours, named;
    if (::fstat(descriptor, &ours) == 0 && ::stat(path, &named) == 0 && ours.st_dev == named.st_dev &&
        ours.st_ino == named.st_ino)
        ::unlink(path);
}

// A FIFO, a socket or a block device: what a file call of Windows never meets under a file name, and
// what an open or a read could wait on without end.
bool IsFileOrCharacterDevice(mode_t mode) {
    return S_ISREG(mode) || S_ISCHR(mode);
}

// Why an open failed. An open without blocking refuses a FIFO that nobody reads, and a socket, with
// ENXIO; a file under a lease that another process holds gives EWOULDBLOCK.
DWORD OpenError(int error, const char *path) {
    struct stat status;
    if (error == ENXIO && ::stat(path, &status) == 0 && !S_ISDIR(status.st_mode) &&
        !IsFileOrCharacterDevice(status.st_mode))
        return ERROR_CANT_ACCESS_FILE;
    if (error == EWOULDBLOCK)
        return ERROR_SHARING_VIOLATION;
    return ErrorFromErrno(error, path);
}

} // namespace

HANDLE CreateFileA(LPCSTR name, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE) {
    if (!name || disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
        (disposition == TRUNCATE_EXISTING && !(desiredAccess & GENERIC_WRITE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::string path = ResolvedPath(name);
    const char *fileName = path.c_str();
    int accessFlags = O_RDONLY;
    if ((desiredAccess & GENERIC_READ) && (desiredAccess & GENERIC_WRITE))
        accessFlags = O_RDWR;
    else if (desiredAccess & GENERIC_WRITE)
        accessFlags = O_WRONLY;
    // Never blocking in the open: a FIFO would wait there for its other end, holding every lock the
    // caller holds. What is opened is checked below, and a file or device then works as usual.
    accessFlags |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (flagsAndAttributes & FILE_FLAG_WRITE_THROUGH)
        accessFlags |= O_DSYNC;

    bool created = false;
    int descriptor = OpenForDisposition(fileName, accessFlags, disposition, created);
    if (descriptor < 0) {
        SetLastError(OpenError(errno, fileName));
        return INVALID_HANDLE_VALUE;
    }

    auto fail = [&](DWORD error) {
        if (created)
            RemoveCreatedFile(fileName, descriptor);
        ::close(descriptor);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    };

    struct stat status;
    if (::fstat(descriptor, &status) != 0)
        return fail(ErrorFromErrno(errno));
    if (S_ISDIR(status.st_mode))
        return fail(ERROR_ACCESS_DENIED);
    if (!IsFileOrCharacterDevice(status.st_mode))
        return fail(ERROR_CANT_ACCESS_FILE);
    if (!ClearNonBlocking(descriptor))
        return fail(ErrorFromErrno(errno));

    if (int lock = LockForShareMode(desiredAccess, shareMode)) {
        if (RetryLock(descriptor, lock | LOCK_NB) != 0)
            return fail(errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : ErrorFromErrno(errno));
    }

    // A device has no length to empty, as a write to the null device on Windows shows.
    bool empties = !created && S_ISREG(status.st_mode) &&
                   (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
    if (empties && ::ftruncate(descriptor, 0) != 0)
        return fail(ErrorFromErrno(errno));

    if (flagsAndAttributes & FILE_FLAG_SEQUENTIAL_SCAN)
        ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);

    auto *file = new (std::nothrow) FileObject;
    if (!file)
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    file->descriptor = descriptor;
    if (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
        SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return file;
}

DWORD GetFileSize(HANDLE handle, LPDWORD fileSizeHigh) {
    FileObject *file = FileFromHandle(handle);
    if (!file)
        return INVALID_FILE_SIZE;
    struct stat status;
    if (::fstat(file->descriptor, &status) != 0) {
        SetLastErrorFromErrno(errno);
        return INVALID_FILE_SIZE;
    }
    uint64_t size = static_cast<uint64_t>(status.st_size);
    if (fileSizeHigh)
        *fileSizeHigh = static_cast<DWORD>(size >> 32);
    DWORD low = static_cast<DWORD>(size);
    // A size whose low part looks like the failure value is told apart by the last error.
    if (low == INVALID_FILE_SIZE)
        SetLastError(ERROR_SUCCESS);
    return low;
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
    FileObject *file = FileForTransfer(handle, buffer, bytesToRead, bytesRead, overlapped);
    if (!file)
        return FALSE;
    DWORD total = 0;
    while (total < bytesToRead) {
        ssize_t count = ::read(file->descriptor, static_cast<char *>(buffer) + total, bytesToRead - total);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            SetLastError(ReadWriteError(errno, ERROR_READ_FAULT));
            if (bytesRead)
                *bytesRead = total;
            return FALSE;
        }
        if (count == 0)
            break;
        total += static_cast<DWORD>(count);
    }
    if (bytesRead)
        *bytesRead = total;
    return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped) {
    FileObject *file = FileForTransfer(handle, buffer, bytesToWrite, bytesWritten, overlapped);
    if (!file)
        return FALSE;
    size_t total = 0;
    const bool written = WriteAll(file->descriptor, buffer, bytesToWrite, &total);
    if (!written)
        SetLastError(ReadWriteError(errno, ERROR_WRITE_FAULT));
    if (bytesWritten)
        *bytesWritten = static_cast<DWORD>(total);
    return written ? TRUE : FALSE;
}

DWORD SetFilePointer(HANDLE handle, LONG distance, PLONG distanceHigh, DWORD moveMethod) {
    FileObject *file = FileFromHandle(handle);
    if (!file)
        return INVALID_SET_FILE_POINTER;
    static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (moveMethod > FILE_END) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    int64_t offset = distance;
    if (distanceHigh)
        offset = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                      static_cast<uint32_t>(distance));
    off_t position = ::lseek(file->descriptor, static_cast<off_t>(offset), kWhence[moveMethod]);
    if (position < 0) {
        SetLastErrorFromErrno(errno);
        return INVALID_SET_FILE_POINTER;
    }
    uint64_t result = static_cast<uint64_t>(position);
    if (distanceHigh)
        *distanceHigh = static_cast<LONG>(result >> 32);
    DWORD low = static_cast<DWORD>(result);
    if (low == INVALID_SET_FILE_POINTER)
        SetLastError(ERROR_SUCCESS);
    return low;
}

BOOL FlushFileBuffers(HANDLE handle) {
    FileObject *file = FileFromHandle(handle);
    if (!file)
        return FALSE;
    if (::fsync(file->descriptor) != 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
    FileObject *file = FileFromHandle(handle);
    if (!file)
        return FALSE;
    // Linux releases the descriptor even when close reports an error, so it is never retried.
    int result = ::close(file->descriptor);
    int error = errno;
    file->magic = 0;
    delete file;
    if (result != 0 && error != EINTR) {
        SetLastErrorFromErrno(error);
        return FALSE;
    }
    return TRUE;
}

BOOL CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string path = ResolvedPath(name);
    const char *pathName = path.c_str();
    if (::mkdir(pathName, 0777) != 0) {
        if (errno == EEXIST)
            SetLastError(ERROR_ALREADY_EXISTS);
        else
            SetLastErrorFromErrno(errno, pathName);
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFileA(LPCSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string path = ResolvedPath(name);
    const char *fileName = path.c_str();
    if (::unlink(fileName) != 0) {
        SetLastErrorFromErrno(errno, fileName);
        return FALSE;
    }
    return TRUE;
}

BOOL MoveFileExA(LPCSTR existingName, LPCSTR newName, DWORD flags) {
    if (!existingName || !newName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string existingPath = ResolvedPath(existingName);
    const std::string newPath = ResolvedPath(newName);
    const char *existingFileName = existingPath.c_str();
    const char *newFileName = newPath.c_str();
    int result;
    if (flags & MOVEFILE_REPLACE_EXISTING) {
        result = ::rename(existingFileName, newFileName);
    } else {
        result = ::renameat2(AT_FDCWD, existingFileName, AT_FDCWD, newFileName, RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the atomic form: check, then rename.
            struct stat status;
            if (::lstat(newFileName, &status) == 0) {
                errno = EEXIST;
            } else {
                result = ::rename(existingFileName, newFileName);
            }
        }
    }
    if (result != 0) {
        int error = errno;
        if (error == EEXIST)
            SetLastError(ERROR_ALREADY_EXISTS);
        else
            SetLastErrorFromErrno(error,
                                  ::access(existingFileName, F_OK) == 0 ? newFileName : existingFileName);
        return FALSE;
    }
    if ((flags & MOVEFILE_WRITE_THROUGH) && !SyncFolder(FolderOf(newFileName))) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

DWORD GetFinalPathNameByHandleA(HANDLE handle, LPSTR path, DWORD size, DWORD flags) {
    FileObject *file = FileFromHandle(handle);
    if (!file)
        return 0;
    if (flags != (FILE_NAME_NORMALIZED | VOLUME_NAME_DOS) || (!path && size)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The kernel keeps the path of every open descriptor, links resolved.
    const std::string link = "/proc/self/fd/" + std::to_string(file->descriptor);
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
        if (length < 0) {
            SetLastErrorFromErrno(errno);
            return 0;
        }
        if (static_cast<size_t>(length) < target.size()) {
            target.resize(static_cast<size_t>(length));
            break;
        }
        target.resize(target.size() * 2);
    }
    // A file removed while open has no path any more.
    struct stat status;
    if (target.empty() || target[0] != '/' || ::fstat(file->descriptor, &status) != 0 ||
        status.st_nlink == 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    if (target.size() >= size)
        return static_cast<DWORD>(target.size() + 1);
    std::memcpy(path, target.c_str(), target.size() + 1);
    return static_cast<DWORD>(target.size());
}

DWORD GetFileAttributesA(LPCSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    const std::string path = ResolvedPath(name);
    const char *fileName = path.c_str();
    struct stat status;
    if (::stat(fileName, &status) != 0) {
        SetLastErrorFromErrno(errno, fileName);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (S_ISDIR(status.st_mode))
        return FILE_ATTRIBUTE_DIRECTORY;
    return (status.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(::getpid());
}

int nolkrilm::platform::DescriptorOf(HANDLE handle) {
    const FileObject *file = FileFromHandle(handle);
    return file ? file->descriptor : -1;
}
