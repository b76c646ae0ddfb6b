#include "platform/PosixCore.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace nolkrilm::platform {

int RetryOpen(const char *path, int flags, mode_t mode) {
    int descriptor;
    do
        descriptor = ::open(path, flags, mode);
    while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

bool ClearNonBlocking(int descriptor) {
    const int flags = ::fcntl(descriptor, F_GETFL);
    return flags >= 0 && ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

int RetryLock(int descriptor, int operation) {
    int result;
    do
        result = ::flock(descriptor, operation);
    while (result != 0 && errno == EINTR);
    return result;
}

bool WriteAll(int descriptor, const void *data, size_t size, size_t *written) {
    size_t total = 0;
    bool result = true;
    while (total < size) {
        ssize_t count = ::write(descriptor, static_cast<const char *>(data) + total, size - total);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            if (count == 0)
                errno = EIO;
            result = false;
            break;
        }
        total += static_cast<size_t>(count);
    }
    if (written)
        *written = total;
    return result;
}

bool SyncFolder(const std::string &folder) {
    const int descriptor = RetryOpen(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool synced = ::fsync(descriptor) == 0;
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return synced;
}

const char *NonEmptyVariable(const char *name) {
    const char *value = std::getenv(name);
    return value && *value ? value : nullptr;
}

} // namespace nolkrilm::platform
