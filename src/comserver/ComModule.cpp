#include "ComModule.h"

#include "ComObject.h"
#include "ModuleResources.h"
#include "Registrar.h"
#include "resource.h"

#ifndef _WIN32
#include "TypeLibrary.h"
#endif

#include <vector>

HRESULT CComModule::Init(ObjectMapEntry *objectMap, HINSTANCE instance, const GUID *libid) {
    m_objectMap = objectMap;
    m_instance = instance;
    if (libid)
        m_libid = *libid;
    for (ObjectMapEntry *entry = m_objectMap; entry && entry->clsid; ++entry)
        entry->objectMain(true);
    return S_OK;
}

void CComModule::Term() {
    for (ObjectMapEntry *entry = m_objectMap; entry && entry->clsid; ++entry) {
        if (entry->classFactory) {
            entry->classFactory->Release();
            entry->classFactory = nullptr;
        }
        entry->objectMain(false);
    }
    m_objectMap = nullptr;
}

LONG CComModule::Lock() {
    return ++m_lockCount;
}

LONG CComModule::Unlock() {
    return --m_lockCount;
}

LONG CComModule::GetLockCount() const {
    return m_lockCount;
}

HRESULT CComModule::GetClassObject(REFCLSID clsid, REFIID iid, void **object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    for (ObjectMapEntry *entry = m_objectMap; entry && entry->clsid; ++entry) {
        if (!IsEqualCLSID(*entry->clsid, clsid))
            continue;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (!entry->classFactory) {
                HRESULT result = entry->createClassFactory(entry, IID_IUnknown,
                                                           reinterpret_cast<void **>(&entry->classFactory));
                if (FAILED(result))
                    return result;
            }
        }
        return entry->classFactory->QueryInterface(iid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CComModule::UpdateClasses(BOOL registering) {
    for (ObjectMapEntry *entry = m_objectMap; entry && entry->clsid; ++entry) {
        HRESULT result = entry->updateRegistry(registering);
        if (FAILED(result))
            return result;
    }
    return S_OK;
}

HRESULT CComModule::RegisterServer(BOOL registerTypeLib) {
    HRESULT result = UpdateClasses(TRUE);
    return SUCCEEDED(result) && registerTypeLib ? RegisterTypeLib() : result;
}

HRESULT CComModule::UnregisterServer(BOOL unregisterTypeLib) {
    HRESULT result = UpdateClasses(FALSE);
    return SUCCEEDED(result) && unregisterTypeLib ? UnRegisterTypeLib() : result;
}

HRESULT CComModule::UpdateRegistryFromResource(UINT resourceId, BOOL registering) {
    std::string_view script = FindModuleResource(m_instance, "REGISTRY", resourceId);
    if (script.empty())
        return E_UNEXPECTED;
    std::string path;
    HRESULT result = ModulePath(path);
    if (FAILED(result))
        return result;
    CRegistrar registrar;
    registrar.AddReplacement("MODULE", path);
    return registering ? registrar.Register(script) : registrar.Unregister(script);
}

#ifdef _WIN32
// The system loads the library from the module's first "TYPELIB" resource and writes its keys itself.
HRESULT CComModule::LoadTypeLib(std::wstring &path, ITypeLib **library) const {
    std::string narrowPath;
    HRESULT result = ModulePath(narrowPath);
    if (FAILED(result))
        return result;
    int length = MultiByteToWideChar(CP_ACP, 0, narrowPath.c_str(), -1, nullptr, 0);
    if (length <= 0)
        return HRESULT_FROM_WIN32(GetLastError());
    path.resize(static_cast<size_t>(length));
    MultiByteToWideChar(CP_ACP, 0, narrowPath.c_str(), -1, path.data(), length);
    path.resize(static_cast<size_t>(length) - 1);
    return LoadTypeLibEx(path.c_str(), REGKIND_NONE, library);
}

HRESULT CComModule::RegisterTypeLib() {
    std::wstring path;
    ITypeLib *library = nullptr;
    HRESULT result = LoadTypeLib(path, &library);
    if (FAILED(result))
        return result;
    // The help folder is the module's own.
    std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
    result = ::RegisterTypeLib(library, path.data(), folder.data());
    library->Release();
    return result;
}

HRESULT CComModule::UnRegisterTypeLib() {
    std::wstring path;
    ITypeLib *library = nullptr;
    HRESULT result = LoadTypeLib(path, &library);
    if (FAILED(result))
        return result;
    TLIBATTR *attributes = nullptr;
    result = library->GetLibAttr(&attributes);
    if (SUCCEEDED(result)) {
        result = ::UnRegisterTypeLib(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum,
                                     attributes->lcid, attributes->syskind);
        library->ReleaseTLibAttr(attributes);
    }
    library->Release();
    return result;
}
#else
HRESULT CComModule::RegisterTypeLib() {
    TypeLibraryAttributes attributes;
    if (!ReadTypeLibraryAttributes(FindModuleResource(m_instance, "TYPELIB", IDR_TYPELIB), attributes))
        return E_UNEXPECTED;
    std::string path;
    HRESULT result = ModulePath(path);
    return FAILED(result) ? result : RegisterTypeLibrary(attributes, path);
}

HRESULT CComModule::UnRegisterTypeLib() {
    TypeLibraryAttributes attributes;
    if (!ReadTypeLibraryAttributes(FindModuleResource(m_instance, "TYPELIB", IDR_TYPELIB), attributes))
        return E_UNEXPECTED;
    return UnregisterTypeLibrary(attributes);
}

#endif

HRESULT CComModule::ModulePath(std::string &path) const {
    // Paths on this platform may be longer than Windows' limit: grow the buffer until the path fits.
    std::vector<char> buffer(MAX_PATH);
    while (true) {
        DWORD length = GetModuleFileNameA(m_instance, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return HRESULT_FROM_WIN32(GetLastError());
        if (length < buffer.size()) {
            path.assign(buffer.data(), length);
            return S_OK;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// ---------------------------------------------------------------- the class factory

IUnknown *CComClassFactory::FindInterface(REFIID iid) {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory))
        return static_cast<IClassFactory *>(this);
    return nullptr;
}

HRESULT CComClassFactory::CreateInstance(IUnknown *outer, REFIID iid, void **object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // An outer object may only ask for the inner object's own IUnknown.
    if (outer && !IsEqualIID(iid, IID_IUnknown))
        return CLASS_E_NOAGGREGATION;
    return m_entry->createInstance(outer, iid, object);
}

HRESULT CComClassFactory::LockServer(BOOL lock) {
    if (lock)
        g_module.Lock();
    else
        g_module.Unlock();
    return S_OK;
}
