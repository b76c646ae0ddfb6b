// COM strings, GUID text and in-process activation on top of the registry stand-in and the dynamic
// loader.
#include "platform/ComApi.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// ---------------------------------------------------------------- strings

namespace {

// The prefix holds the length in bytes, as Windows keeps it.
constexpr size_t kBstrPrefix = sizeof(uint32_t);
constexpr UINT kMaxBstrLength = (UINT32_MAX - kBstrPrefix - sizeof(OLECHAR)) / sizeof(OLECHAR);

uint32_t *PrefixOf(BSTR text) {
    return reinterpret_cast<uint32_t *>(reinterpret_cast<char *>(text) - kBstrPrefix);
}

} // namespace

BSTR SysAllocStringLen(const OLECHAR *text, UINT length) {
    if (length > kMaxBstrLength)
        return nullptr;
    size_t bytes = static_cast<size_t>(length) * sizeof(OLECHAR);
    char *block = static_cast<char *>(std::malloc(kBstrPrefix + bytes + sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    BSTR result = reinterpret_cast<BSTR>(block + kBstrPrefix);
    *PrefixOf(result) = static_cast<uint32_t>(bytes);
    if (text)
        std::memcpy(result, text, bytes);
    result[length] = 0;
    return result;
}

BSTR SysAllocString(const OLECHAR *text) {
    if (!text)
        return nullptr;
    size_t length = std::char_traits<OLECHAR>::length(text);
    if (length > kMaxBstrLength)
        return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(length));
}

void SysFreeString(BSTR text) {
    if (text)
        std::free(PrefixOf(text));
}

UINT SysStringLen(BSTR text) {
    return text ? *PrefixOf(text) / sizeof(OLECHAR) : 0;
}

// ---------------------------------------------------------------- GUID text

bool GuidToString(REFGUID guid, char (&text)[39]) {
    int written =
        std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1,
                      guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                      guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return written == 38;
}

int StringFromGUID2(REFGUID guid, LPOLESTR text, int maxLength) {
    char narrow[39];
    if (!text || maxLength < 39 || !GuidToString(guid, narrow))
        return 0;
    for (int i = 0; i < 39; ++i)
        text[i] = static_cast<OLECHAR>(narrow[i]);
    return 39;
}

namespace {

// Reads count (at most 16) hex digits at text; false when one of them is not a digit.
bool ReadHex(const char *text, int count, uint64_t &value) {
    char digits[17];
    for (int i = 0; i < count; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
        digits[i] = text[i];
    }
    digits[count] = '\0';
    value = std::strtoull(digits, nullptr, 16);
    return true;
}

} // namespace

bool GuidFromString(const char *text, GUID *guid) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}: exactly 38 characters, hex digits in either case.
    if (!text || !guid || std::strlen(text) != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' ||
        text[14] != '-' || text[19] != '-' || text[24] != '-')
        return false;
    uint64_t data1, data2, data3, value;
    if (!ReadHex(text + 1, 8, data1) || !ReadHex(text + 10, 4, data2) || !ReadHex(text + 15, 4, data3))
        return false;
    GUID result;
    result.Data1 = static_cast<uint32_t>(data1);
    result.Data2 = static_cast<uint16_t>(data2);
    result.Data3 = static_cast<uint16_t>(data3);
    const int offsets[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(text + offsets[i], 2, value))
            return false;
        result.Data4[i] = static_cast<uint8_t>(value);
    }
    *guid = result;
    return true;
}

// ---------------------------------------------------------------- modules

HMODULE LoadLibraryA(LPCSTR fileName) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HMODULE module = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!module)
        SetLastError(ERROR_MOD_NOT_FOUND);
    return module;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    void *symbol = module && procName ? ::dlsym(module, procName) : nullptr;
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
    if (!module || ::dlclose(module) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleName, HMODULE *module) {
    if (!module) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *module = nullptr;
    if (flags != (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) ||
        !moduleName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Asking the loader for the module while it is being loaded adds a reference that is given back
    // at once: the loader's own reference keeps the handle valid until unloading.
    Dl_info info;
    if (!::dladdr(moduleName, &info) || !info.dli_fname) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    void *handle = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    ::dlclose(handle);
    *module = handle;
    return TRUE;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
    std::string path;
    if (!module) {
        char executable[PATH_MAX];
        ssize_t length = ::readlink("/proc/self/exe", executable, sizeof executable);
        if (length > 0)
            path.assign(executable, static_cast<size_t>(length));
    } else {
        link_map *map = nullptr;
        char resolved[PATH_MAX];
        if (::dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name)
            path = ::realpath(map->l_name, resolved) ? resolved : map->l_name;
    }
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (!fileName || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() >= size) {
        std::memcpy(fileName, path.data(), size - 1);
        fileName[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(fileName, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

// ---------------------------------------------------------------- activation

namespace {

typedef HRESULT(STDAPICALLTYPE *GetClassObjectFunction)(REFCLSID, REFIID, LPVOID *);
typedef HRESULT(STDAPICALLTYPE *CanUnloadNowFunction)();

// The in-process servers loaded by activation, by their registered path. Each is held by one loader
// reference until it says it can be unloaded.
struct LoadedServers {
    std::mutex lock;
    std::map<std::string, HMODULE> modules;
};

LoadedServers &Servers() {
    static LoadedServers servers;
    return servers;
}

thread_local int t_initializeCount = 0;

// The default value of HKEY_CLASSES_ROOT\<path>, as narrow text.
bool ReadClassesRootDefault(const std::string &path, std::string &value) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = REG_NONE;
    DWORD size = 0;
    bool found = RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
                 (type == REG_SZ || type == REG_EXPAND_SZ);
    if (found) {
        std::string data(size, '\0');
        found = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(data.data()),
                                 &size) == ERROR_SUCCESS;
        data.resize(std::min<size_t>(size, data.size()));
        value.assign(data.c_str());
    }
    RegCloseKey(key);
    return found;
}

bool ReadClsid(const std::string &progId, CLSID *clsid) {
    std::string text;
    return ReadClassesRootDefault(progId + "\\CLSID", text) && GuidFromString(text.c_str(), clsid);
}

HMODULE LoadServer(const std::string &path) {
    LoadedServers &servers = Servers();
    std::lock_guard<std::mutex> guard(servers.lock);
    auto found = servers.modules.find(path);
    if (found != servers.modules.end())
        return found->second;
    HMODULE module = LoadLibraryA(path.c_str());
    if (module)
        servers.modules.emplace(path, module);
    return module;
}

} // namespace

HRESULT CoInitialize(LPVOID reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(LPVOID, DWORD) {
    return t_initializeCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (t_initializeCount > 0 && --t_initializeCount == 0)
        CoFreeUnusedLibraries();
}

HRESULT CLSIDFromProgIDA(LPCSTR progId, CLSID *clsid) {
    if (!progId || !clsid)
        return E_INVALIDARG;
    // The version-independent ProgID names its current version; a dangling CurVer falls back to the
    // ProgID's own CLSID.
    std::string current;
    if (ReadClassesRootDefault(std::string(progId) + "\\CurVer", current) && !current.empty() &&
        ReadClsid(current, clsid))
        return S_OK;
    return ReadClsid(progId, clsid) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID *clsid) {
    if (!progId || !clsid)
        return E_INVALIDARG;
    int size = WideCharToMultiByte(CP_ACP, 0, progId, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return CO_E_CLASSSTRING;
    std::string narrow(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, progId, -1, narrow.data(), size, nullptr, nullptr);
    return CLSIDFromProgIDA(narrow.c_str(), clsid);
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID, REFIID iid, LPVOID *object) {
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    char clsidText[39];
    std::string path;
    if (!(context & CLSCTX_INPROC_SERVER) || !GuidToString(clsid, clsidText) ||
        !ReadClassesRootDefault(std::string("CLSID\\") + clsidText + "\\InprocServer32", path) ||
        path.empty())
        return REGDB_E_CLASSNOTREG;
    HMODULE module = LoadServer(path);
    if (!module)
        return CO_E_DLLNOTFOUND;
    auto getClassObject =
        reinterpret_cast<GetClassObjectFunction>(GetProcAddress(module, "DllGetClassObject"));
    if (!getClassObject)
        return CO_E_ERRORINDLL;
    return getClassObject(clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID *object) {
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    IClassFactory *factory = nullptr;
    HRESULT result =
        CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<LPVOID *>(&factory));
    if (FAILED(result))
        return result;
    result = factory->CreateInstance(outer, iid, object);
    factory->Release();
    return result;
}

void CoFreeUnusedLibraries() {
    LoadedServers &servers = Servers();
    std::lock_guard<std::mutex> guard(servers.lock);
    for (auto it = servers.modules.begin(); it != servers.modules.end();) {
        auto canUnloadNow =
            reinterpret_cast<CanUnloadNowFunction>(GetProcAddress(it->second, "DllCanUnloadNow"));
        if (canUnloadNow && canUnloadNow() == S_OK) {
            FreeLibrary(it->second);
            it = servers.modules.erase(it);
        } else {
            ++it;
        }
    }
}
