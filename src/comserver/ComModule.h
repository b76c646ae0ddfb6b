// The COM module: the server's lock count, its object map with the cached class factories, and the
// registration of the classes and of the type library.
#pragma once

#include "platform/Win32.h"

#include <atomic>
#include <mutex>
#include <string>

typedef HRESULT (*CreatorFunction)(void *context, REFIID iid, void **object);

// One class of the server. The class-factory creator receives the entry itself as its context, so the
// factory knows which instance creator to call.
struct ObjectMapEntry {
    const CLSID *clsid;
    HRESULT(WINAPI *updateRegistry)(BOOL registering);
    CreatorFunction createClassFactory;
    CreatorFunction createInstance;
    IUnknown *classFactory; // cached from the first request until the module ends
    void (*objectMain)(bool starting);
};

#define OBJECT_ENTRY(clsid, Class)                                                                           \
    {                                                                                                        \
        &clsid, &Class::UpdateRegistry, &Class::ClassFactoryCreatorClass::CreateInstance,                    \
            &Class::CreatorClass::CreateInstance, nullptr, &Class::ObjectMain                                \
    }
#define END_OBJECT_MAP()                                                                                     \
    { nullptr, nullptr, nullptr, nullptr, nullptr, nullptr }

class CComModule {
public:
    // Stores the map, the module's instance and the type library's id, and starts each class.
    HRESULT Init(ObjectMapEntry *objectMap, HINSTANCE instance, const GUID *libid);
    // Releases the cached class factories and ends each class.
    void Term();

    LONG Lock();
    LONG Unlock();
    LONG GetLockCount() const;

    // The class factory of clsid, created on the first request, asked for iid.
    HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void **object);

    // Every class of the map, then (if asked) the type library; the first failure ends the work.
    HRESULT RegisterServer(BOOL registerTypeLib);
    HRESULT UnregisterServer(BOOL unregisterTypeLib);
    // Runs the registrar script of the module's "REGISTRY" resource with %MODULE% set to the module's path.
    HRESULT UpdateRegistryFromResource(UINT resourceId, BOOL registering);
    HRESULT RegisterTypeLib();
    HRESULT UnRegisterTypeLib();

    HINSTANCE GetModuleInstance() const { return m_instance; }
    const GUID &GetLibraryId() const { return m_libid; }

private:
    // Runs the registration function of every class of the map; the first failure ends the work.
    HRESULT UpdateClasses(BOOL registering);
    HRESULT ModulePath(std::string &path) const;
#ifdef _WIN32
    // The module's type library, and the module's path it was loaded from.
    HRESULT LoadTypeLib(std::wstring &path, ITypeLib **library) const;
#endif

    std::atomic<LONG> m_lockCount{0};
    std::mutex m_lock; // guards the creation of the cached class factories
    ObjectMapEntry *m_objectMap = nullptr;
    HINSTANCE m_instance = nullptr;
    GUID m_libid = {};
};

// The server's one module object.
extern CComModule g_module;
