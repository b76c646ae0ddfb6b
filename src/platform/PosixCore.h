// The POSIX steps that several stand-ins of WinApi.h take alike, in one place so they agree: none of
// them knows the Windows types, and errors are errno values for the caller to map.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace nolkrilm::platform {

// open(2), retried while a signal interrupts it; -1 with errno set on failure.
int RetryOpen(const char *path, int flags, mode_t mode = 0666);

// Takes O_NONBLOCK off an open descriptor: a path is opened without waiting, and once it is known to
// be a file or a device its reads and writes go as usual. False with errno set on failure.
bool ClearNonBlocking(int descriptor);

// flock(2), retried while a signal interrupts it; -1 with errno set on failure.
int RetryLock(int descriptor, int operation);

// Writes all size bytes, retrying after a signal; written, when given, is how many went out. A write
// that makes no progress without saying why is a device that takes no more: false with errno EIO.
bool WriteAll(int descriptor, const void *data, size_t size, size_t *written = nullptr);

// Flushes the entries of a folder, so a file made or renamed in it stays after a crash; false with
// errno set when the folder cannot be opened or flushed.
bool SyncFolder(const std::string &folder);

// The environment variable's value; nullptr when it is unset or empty, which the look-ups of folders
// treat alike.
const char *NonEmptyVariable(const char *name);

} // namespace nolkrilm::platform
