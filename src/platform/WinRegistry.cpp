// The registry calls over one text file per root key. Every call reads the file again; a writer holds
// an exclusive lock on a lock file beside it while it reads, changes and replaces the file, so writers
// in other processes and threads see each other's keys.
#include "platform/PosixCore.h"
#include "platform/RegistryHive.h"
#include "platform/WinInternal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace nolkrilm::platform;
using namespace nolkrilm::platform::registry;

namespace {

const char *const kRootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};
constexpr uintptr_t kFirstRoot = 0x80000000;
constexpr size_t kRootCount = sizeof kRootNames / sizeof kRootNames[0];
constexpr DWORD kMultiString = 7;

struct KeyObject {
    static constexpr uint32_t kMagic = 0x4E524B59; // "NRKY"
    uint32_t magic = kMagic;
    size_t root = 0;
    std::vector<std::string> names; // UTF-8, below the root
};

// The root and the path below it that a handle stands for.
bool ResolveHandle(HKEY key, size_t &root, std::vector<std::string> &names) {
    auto value = reinterpret_cast<uintptr_t>(key);
    if (value >= kFirstRoot && value < kFirstRoot + kRootCount) {
        root = value - kFirstRoot;
        names.clear();
        return true;
    }
    auto *object = reinterpret_cast<KeyObject *>(key);
    if (!object || object->magic != KeyObject::kMagic)
        return false;
    root = object->root;
    names = object->names;
    return true;
}

std::string ToUtf8(const char *narrow) {
    return narrow ? Utf16ToUtf8(Cp1252ToUtf16(narrow)) : std::string();
}

std::string ToNarrow(const std::string &utf8) {
    return Utf16ToCp1252(Utf8ToUtf16(utf8));
}

bool HasLineBreak(const char *text) {
    return text && std::strpbrk(text, "\r\n");
}

// Appends the names of a subkey path ("a\b", a trailing backslash allowed) to names.
LSTATUS AppendSubKey(const char *subKey, std::vector<std::string> &names) {
    if (!subKey || !*subKey)
        return ERROR_SUCCESS;
    if (*subKey == '\\')
        return ERROR_BAD_PATHNAME;
    if (HasLineBreak(subKey))
        return ERROR_INVALID_PARAMETER;
    std::string path = ToUtf8(subKey);
    if (path.back() == '\\')
        path.pop_back();
    size_t start = 0;
    for (;;) {
        size_t slash = path.find('\\', start);
        std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (name.empty())
            return ERROR_BAD_PATHNAME;
        names.push_back(std::move(name));
        if (slash == std::string::npos)
            return ERROR_SUCCESS;
        start = slash + 1;
    }
}

std::string RegistryFolder() {
    if (const char *folder = NonEmptyVariable("NOLKRILM_REGISTRY"))
        return folder;
    if (const char *config = NonEmptyVariable("XDG_CONFIG_HOME"); config && *config == '/')
        return std::string(config) + "/NolkRilm/registry";
    if (const char *home = NonEmptyVariable("HOME"))
        return std::string(home) + "/.config/NolkRilm/registry";
    return std::string();
}

bool CreateFolders(const std::string &folder) {
    struct stat status;
    if (::stat(folder.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return true;
        errno = ENOTDIR;
        return false;
    }
    std::string parent = FolderOf(folder.c_str());
    if (parent != folder && parent != "." && !CreateFolders(parent))
        return false;
    return ::mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST;
}

// The whole file, or "" when there is none yet. Only a regular file is read: the open does not wait
// for a FIFO's other end, and a FIFO, a device or a folder in the file's place is a registry that
// cannot be read, so its keys are missing.
LSTATUS ReadFileBytes(const std::string &path, std::string &bytes) {
    bytes.clear();
    int descriptor = RetryOpen(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0)
        return errno == ENOENT ? ERROR_SUCCESS : static_cast<LSTATUS>(ErrorFromErrno(errno));
    struct stat status;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return ERROR_CANTREAD;
    }
    ClearNonBlocking(descriptor);
    char buffer[16384];
    for (;;) {
        ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            int error = errno;
            ::close(descriptor);
            return static_cast<LSTATUS>(ErrorFromErrno(error));
        }
        if (count == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(count));
    }
    ::close(descriptor);
    return ERROR_SUCCESS;
}

class RegistryFile {
public:
    explicit RegistryFile(size_t root)
        : m_rootName(kRootNames[root]), m_folder(RegistryFolder()),
          m_path(m_folder + "/" + m_rootName + ".reg") {}

    LSTATUS Load(Hive &hive) const {
        if (m_folder.empty())
            return ERROR_CANTOPEN;
        std::string bytes;
        LSTATUS status = ReadFileBytes(m_path, bytes);
        if (status == ERROR_SUCCESS)
            hive = ParseHive(bytes, m_rootName);
        return status;
    }

    // Reads the file under the writers' lock, lets change alter the keys, and replaces the file when
    // change reports success and that it changed something.
    LSTATUS Update(const std::function<LSTATUS(Hive &, bool &)> &change) const {
        if (m_folder.empty())
            return ERROR_CANTOPEN;
        if (!CreateFolders(m_folder))
            return static_cast<LSTATUS>(ErrorFromErrno(errno));
        std::string lockPath = m_path + ".lock";
        // Waiting belongs to the lock below, never to the open.
        int lock = RetryOpen(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (lock < 0)
            return static_cast<LSTATUS>(ErrorFromErrno(errno));
        LSTATUS status =
            RetryLock(lock, LOCK_EX) == 0 ? ERROR_SUCCESS : static_cast<LSTATUS>(ErrorFromErrno(errno));
        Hive hive;
        bool changed = false;
        if (status == ERROR_SUCCESS)
            status = Load(hive);
        if (status == ERROR_SUCCESS)
            status = change(hive, changed);
        if (status == ERROR_SUCCESS && changed)
            status = Replace(FormatHive(hive, m_rootName));
        ::close(lock);
        return status;
    }

private:
    // Writes the text beside the file and renames it over the file, so a reader sees the old file or
    // the new one and never a part of either.
    LSTATUS Replace(const std::string &text) const {
        // The name is the writers' own, and they hold the lock: whatever has it now is left over from a
        // writer that died, or is not ours to write into (a FIFO, a link), so a new file takes its place.
        std::string temporary = m_path + ".new";
        ::unlink(temporary.c_str());
        int descriptor =
            RetryOpen(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (descriptor < 0)
            return static_cast<LSTATUS>(ErrorFromErrno(errno));
        struct stat status;
        if (::stat(m_path.c_str(), &status) == 0)
            ::fchmod(descriptor, status.st_mode & 07777);
        bool written = WriteAll(descriptor, text.data(), text.size()) && ::fsync(descriptor) == 0;
        int error = errno;
        if (::close(descriptor) != 0 && written) {
            written = false;
            error = errno;
        }
        if (written && ::rename(temporary.c_str(), m_path.c_str()) != 0) {
            written = false;
            error = errno;
        }
        if (!written) {
            ::unlink(temporary.c_str());
            return static_cast<LSTATUS>(ErrorFromErrno(error));
        }
        // The new file is complete either way: a folder that cannot be flushed fails nothing.
        SyncFolder(m_folder);
        return ERROR_SUCCESS;
    }

    std::string m_rootName;
    std::string m_folder;
    std::string m_path;
};

LSTATUS NewHandle(size_t root, const Key &key, PHKEY result) {
    auto *object = new (std::nothrow) KeyObject;
    if (!object)
        return ERROR_NOT_ENOUGH_MEMORY;
    object->root = root;
    object->names = key.names;
    *result = reinterpret_cast<HKEY>(object);
    return ERROR_SUCCESS;
}

bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == kMultiString;
}

// The data as the A calls see them: string types in Windows-1252.
std::string NarrowData(const Value &value) {
    return IsStringType(value.type) ? Utf16ToCp1252(FromUtf16LeBytes(value.data)) : value.data;
}

std::string StoredData(DWORD type, const BYTE *data, DWORD size) {
    std::string bytes(reinterpret_cast<const char *>(data), size);
    return IsStringType(type) ? Utf16LeBytes(Cp1252ToUtf16(bytes)) : bytes;
}

// What a call is about: the key its handle names and, with a subkey, the key below that.
struct KeyReference {
    size_t root = 0;
    std::vector<std::string> base;   // the handle's key
    std::vector<std::string> target; // base with the subkey's names
    LSTATUS status = ERROR_SUCCESS;

    KeyReference(HKEY key, const char *subKey) {
        if (!ResolveHandle(key, root, base)) {
            status = ERROR_INVALID_HANDLE;
            return;
        }
        target = base;
        status = AppendSubKey(subKey, target);
    }

    // The target in hive; ERROR_KEY_DELETED when the handle's key has gone meanwhile.
    LSTATUS Find(Hive &hive, Key *&key) const {
        key = nullptr;
        if (!hive.Find(FoldPath(base)))
            return ERROR_KEY_DELETED;
        key = hive.Find(FoldPath(target));
        return key ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    }

    // Reads the registry and finds the target in it.
    LSTATUS Read(Hive &hive, Key *&key) const {
        LSTATUS result = status;
        if (result == ERROR_SUCCESS)
            result = RegistryFile(root).Load(hive);
        return result == ERROR_SUCCESS ? Find(hive, key) : result;
    }

    // Changes the registry under the writers' lock; change gets the hive and the target, and says
    // whether it changed anything.
    LSTATUS Change(const std::function<LSTATUS(Hive &, Key &, bool &)> &change) const {
        if (status != ERROR_SUCCESS)
            return status;
        return RegistryFile(root).Update([&](Hive &hive, bool &changed) {
            Key *key;
            LSTATUS found = Find(hive, key);
            return found == ERROR_SUCCESS ? change(hive, *key, changed) : found;
        });
    }
};

} // namespace

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyReference reference(key, subKey);
    Hive hive;
    Key *found;
    LSTATUS status = reference.Read(hive, found);
    return status == ERROR_SUCCESS ? NewHandle(reference.root, *found, result) : status;
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                        PHKEY result, LPDWORD disposition) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyReference reference(key, subKey);
    Hive hive;
    Key *found;
    LSTATUS status = reference.Read(hive, found);
    bool isNew = false;
    Key created;
    if (status == ERROR_FILE_NOT_FOUND) {
        // Only a key that is missing takes the writers' lock, and it may have come meanwhile.
        KeyReference parent = reference;
        parent.target = parent.base;
        status = parent.Change([&](Hive &locked, Key &, bool &changed) {
            created = locked.Create(reference.target, isNew);
            changed = isNew;
            return static_cast<LSTATUS>(ERROR_SUCCESS);
        });
        found = &created;
    }
    if (status != ERROR_SUCCESS)
        return status;
    if (disposition)
        *disposition = isNew ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return NewHandle(reference.root, *found, result);
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize) {
    if (reserved || (data && !dataSize))
        return ERROR_INVALID_PARAMETER;
    Hive hive;
    Key *found;
    LSTATUS status = KeyReference(key, nullptr).Read(hive, found);
    if (status != ERROR_SUCCESS)
        return status;
    const Value *value = found->FindValue(ToUtf8(valueName));
    if (!value)
        return ERROR_FILE_NOT_FOUND;
    std::string bytes = NarrowData(*value);
    if (type)
        *type = value->type;
    DWORD size = static_cast<DWORD>(bytes.size());
    if (data) {
        if (*dataSize < size) {
            *dataSize = size;
            return ERROR_MORE_DATA;
        }
        std::memcpy(data, bytes.data(), size);
    }
    if (dataSize)
        *dataSize = size;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE *data, DWORD dataSize) {
    if ((!data && dataSize) || HasLineBreak(valueName))
        return ERROR_INVALID_PARAMETER;
    Value value;
    value.name = ToUtf8(valueName);
    value.type = type;
    value.data = StoredData(type, data, dataSize);
    return KeyReference(key, nullptr).Change([&](Hive &, Key &found, bool &changed) {
        if (Value *existing = found.FindValue(value.name)) {
            existing->type = value.type;
            existing->data = std::move(value.data);
        } else {
            found.values.push_back(std::move(value));
        }
        changed = true;
        return static_cast<LSTATUS>(ERROR_SUCCESS);
    });
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName) {
    std::string name = ToUtf8(valueName);
    return KeyReference(key, nullptr).Change([&](Hive &, Key &found, bool &changed) {
        Value *value = found.FindValue(name);
        if (!value)
            return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
        found.values.erase(found.values.begin() + (value - found.values.data()));
        changed = true;
        return static_cast<LSTATUS>(ERROR_SUCCESS);
    });
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    KeyReference reference(key, subKey);
    if (reference.status == ERROR_SUCCESS && reference.target.empty())
        return ERROR_ACCESS_DENIED;
    return reference.Change([&](Hive &hive, Key &, bool &changed) {
        KeyPath path = FoldPath(reference.target);
        if (hive.HasChildren(path))
            return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
        hive.RemoveTree(path, true);
        changed = true;
        return static_cast<LSTATUS>(ERROR_SUCCESS);
    });
}

LSTATUS RegDeleteTreeA(HKEY key, LPCSTR subKey) {
    bool withKey = subKey && *subKey;
    KeyReference reference(key, subKey);
    return reference.Change([&](Hive &hive, Key &found, bool &changed) {
        KeyPath path = FoldPath(reference.target);
        changed = withKey || !found.values.empty() || hive.HasChildren(path);
        hive.RemoveTree(path, withKey);
        return static_cast<LSTATUS>(ERROR_SUCCESS);
    });
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPSTR keyClass,
                      LPDWORD classSize, void *lastWriteTime) {
    if (!name || !nameSize)
        return ERROR_INVALID_PARAMETER;
    KeyReference reference(key, nullptr);
    Hive hive;
    Key *found;
    LSTATUS status = reference.Read(hive, found);
    if (status != ERROR_SUCCESS)
        return status;
    std::vector<const Key *> children = hive.Children(FoldPath(reference.target));
    if (index >= children.size())
        return ERROR_NO_MORE_ITEMS;
    std::string child = ToNarrow(children[index]->names.back());
    if (*nameSize < child.size() + 1)
        return ERROR_MORE_DATA;
    std::memcpy(name, child.c_str(), child.size() + 1);
    *nameSize = static_cast<DWORD>(child.size());
    if (keyClass && classSize && *classSize)
        *keyClass = '\0';
    if (classSize)
        *classSize = 0;
    // No write times are kept: the time is zero, as for a key that was never written.
    if (lastWriteTime)
        std::memset(lastWriteTime, 0, 8);
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
    auto value = reinterpret_cast<uintptr_t>(key);
    if (value >= kFirstRoot && value < kFirstRoot + kRootCount)
        return ERROR_SUCCESS;
    auto *object = reinterpret_cast<KeyObject *>(key);
    if (!object || object->magic != KeyObject::kMagic)
        return ERROR_INVALID_HANDLE;
    object->magic = 0;
    delete object;
    return ERROR_SUCCESS;
}
