// The application object of the module: one global object of a class derived from CWinApp, started
// when the module is loaded and ended before it is unloaded.
#pragma once

#include "platform/Win32.h"

class CWinApp {
public:
    explicit CWinApp(LPCSTR appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp &) = delete;
    CWinApp &operator=(const CWinApp &) = delete;

    virtual BOOL InitInstance();
    virtual int ExitInstance();

    LPCSTR m_pszAppName;
};

// The one application object, and the instance handle of the module that holds it.
CWinApp *AfxGetApp();
HINSTANCE AfxGetInstanceHandle();

// The module's entry: attaching records the instance and starts the application object; detaching ends it.
BOOL AfxProcessAttach(HINSTANCE instance);
void AfxProcessDetach();
