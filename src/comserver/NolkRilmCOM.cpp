// The module: its COM module and application objects, the object map and the four exports.
#include "NolkRilmCOM.h"

#include "CoNolkRilmCom.h"
#include "ComModule.h"
#include "WinApp.h"

class CNolkRilmCOMApp : public CWinApp {
public:
    CNolkRilmCOMApp() : CWinApp(nullptr) {}
    ~CNolkRilmCOMApp() override = default;

    BOOL InitInstance() override;
    int ExitInstance() override;
};

namespace {

ObjectMapEntry ObjectMap[] = {
    OBJECT_ENTRY(CLSID_CoNolkRilmCom, CCoNolkRilmCom),
    END_OBJECT_MAP(),
};

} // namespace

// Constructed in this order when the module is loaded; the module entry below comes last.
CComModule g_module;
CNolkRilmCOMApp theApp;

BOOL CNolkRilmCOMApp::InitInstance() {
    g_module.Init(ObjectMap, AfxGetInstanceHandle(), &LIBID_NOLKRILMCOMLib);
    return CWinApp::InitInstance();
}

int CNolkRilmCOMApp::ExitInstance() {
    g_module.Term();
    return CWinApp::ExitInstance();
}

STDAPI DllCanUnloadNow() {
    return g_module.GetLockCount() == 0 ? S_OK : S_FALSE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID *ppv) {
    return g_module.GetClassObject(rclsid, riid, ppv);
}

STDAPI DllRegisterServer() {
    return g_module.RegisterServer(TRUE);
}

STDAPI DllUnregisterServer() {
    return g_module.UnregisterServer(TRUE);
}

#ifdef _WIN32
// The module's entry: the run time has constructed the static objects before attaching, and destroys
// them after detaching, so the application object starts and ends while they exist. Thread
// notifications stay on: the run time linked into the module frees what it keeps per thread on them.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        return AfxProcessAttach(instance);
    if (reason == DLL_PROCESS_DETACH)
        AfxProcessDetach();
    return TRUE;
}
#else
namespace {

// The loader's handle of this module, which stays valid until the module is unloaded.
HINSTANCE ThisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&DllGetClassObject), &module);
    return module;
}

// The module's entry on this platform: constructed after every other static object of the module, so
// it starts the application object once they exist, and destroyed before them, so the application
// object ends first when the module is unloaded.
struct ModuleEntry {
    ModuleEntry() { AfxProcessAttach(ThisModule()); }
    ~ModuleEntry() { AfxProcessDetach(); }
} g_moduleEntry;

} // namespace
#endif
