// The subset of COM that the COM binding and its hosts use, for hosts that are not Windows.
// The types have the layout and vtable order of their Windows counterparts; activation reads the
// registry stand-in (WinApi.h) and loads in-process servers with the dynamic loader.
#pragma once

#include "platform/WinApi.h"

#include <cstring>

#define STDMETHODCALLTYPE
#define STDAPICALLTYPE
#define STDAPI extern "C" HRESULT STDAPICALLTYPE
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define WINAPI

// The registrar's answer to a script it cannot read.
#define DISP_E_EXCEPTION ((HRESULT)0x80020009L)

typedef struct _GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID &REFGUID;
typedef const IID &REFIID;
typedef const CLSID &REFCLSID;

inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
inline bool operator==(REFGUID a, REFGUID b) {
    return IsEqualGUID(a, b);
}
inline bool operator!=(REFGUID a, REFGUID b) {
    return !IsEqualGUID(a, b);
}
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)

// ---------------------------------------------------------------- strings
typedef WCHAR OLECHAR;
typedef OLECHAR *LPOLESTR;
typedef const OLECHAR *LPCOLESTR;
// A BSTR points at UTF-16 characters that follow a 32-bit byte length and end with a zero.
typedef OLECHAR *BSTR;

BSTR SysAllocStringLen(const OLECHAR *text, UINT length);
BSTR SysAllocString(const OLECHAR *text);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case; returns the characters written with the
// terminator, or 0 when the buffer holds fewer than 39.
int StringFromGUID2(REFGUID guid, LPOLESTR text, int maxLength);
// Narrow forms, which the registrar and the tests use.
bool GuidToString(REFGUID guid, char (&text)[39]);
bool GuidFromString(const char *text, GUID *guid);

// ---------------------------------------------------------------- interfaces
struct IUnknown {
    STDMETHOD(QueryInterface)(REFIID iid, void **object) = 0;
    STDMETHOD_(ULONG, AddRef)() = 0;
    STDMETHOD_(ULONG, Release)() = 0;
};
typedef IUnknown *LPUNKNOWN;

struct IClassFactory : IUnknown {
    STDMETHOD(CreateInstance)(IUnknown *outer, REFIID iid, void **object) = 0;
    STDMETHOD(LockServer)(BOOL lock) = 0;
};

extern const IID IID_IUnknown;      // {00000000-0000-0000-C000-000000000046}
extern const IID IID_IClassFactory; // {00000001-0000-0000-C000-000000000046}
extern const GUID GUID_NULL;

// ---------------------------------------------------------------- modules
// A module handle is the dynamic loader's handle. LoadLibraryA loads with every symbol bound at once
// and kept private to the module; failures set ERROR_MOD_NOT_FOUND or ERROR_PROC_NOT_FOUND.
typedef void (*FARPROC)();
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L

HMODULE LoadLibraryA(LPCSTR fileName);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);
// The full path of a loaded module's file; a null module is the executable. A path that does not fit
// is cut to size - 1 characters, and the result is size with ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
// The module holding an address: only with both flags below, moduleName being the address. No
// reference is added, so the handle stays valid while that module is loaded and is not freed.
// Failures set ERROR_INVALID_PARAMETER (other flags) or ERROR_MOD_NOT_FOUND, with *module null.
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x2
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x4
BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleName, HMODULE *module);

// ---------------------------------------------------------------- activation
#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER)
#define COINIT_APARTMENTTHREADED 0x2

HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
void CoUninitialize();
// Reads HKEY_CLASSES_ROOT\<progId>\CLSID, following CurVer when the key has one.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID *clsid);
HRESULT CLSIDFromProgIDA(LPCSTR progId, CLSID *clsid);
// In-process servers only: reads HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32, loads that module
// (kept loaded until CoUninitialize or CoFreeUnusedLibraries) and asks its DllGetClassObject.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID serverInfo, REFIID iid, LPVOID *object);
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID *object);
void CoFreeUnusedLibraries();
