// The one header through which the engine and the COM binding reach the operating system.
// On Windows it is the system's own headers; elsewhere it is our stand-in subset, which offers the
// same names with the behaviour the engine relies on.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <objbase.h>
#include <oleauto.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <windows.h>
#else
#include "platform/ComApi.h"
#include "platform/WinApi.h"
#endif

// The path separator as a string literal, for paths the engine composes itself
// ("\\Nolk Delade filer\\Kopplingstabell\\" on Windows).
#ifdef _WIN32
#define NR_PATH_SEP "\\"
#else
#define NR_PATH_SEP "/"
#endif
