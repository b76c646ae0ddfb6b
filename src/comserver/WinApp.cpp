#include "WinApp.h"

namespace {
CWinApp *g_application = nullptr;
HINSTANCE g_instance = nullptr;
} // namespace

CWinApp::CWinApp(LPCSTR appName) : m_pszAppName(appName) {
    g_application = this;
}

CWinApp::~CWinApp() {
    if (g_application == this)
        g_application = nullptr;
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::ExitInstance() {
    return 0;
}

CWinApp *AfxGetApp() {
    return g_application;
}

HINSTANCE AfxGetInstanceHandle() {
    return g_instance;
}

BOOL AfxProcessAttach(HINSTANCE instance) {
    g_instance = instance;
    return g_application ? g_application->InitInstance() : FALSE;
}

void AfxProcessDetach() {
    if (g_application)
        g_application->ExitInstance();
}
