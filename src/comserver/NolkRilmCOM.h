// What a host needs to use the module: the interface INolkRilm and the ids of the class, the interface
// and the type library. Hosts on Windows include it after the system headers; elsewhere the COM types
// come from our platform layer.
#pragma once

#include "platform/Win32.h"

// {3A7C5E21-94D0-4B6F-8E12-5C0F7A9D3B64}
inline const CLSID CLSID_CoNolkRilmCom = {
    0x3A7C5E21, 0x94D0, 0x4B6F, {0x8E, 0x12, 0x5C, 0x0F, 0x7A, 0x9D, 0x3B, 0x64}};
// {7E4B2A90-3C61-4D85-A2F7-9B0C1D2E3F40}
inline const IID IID_INolkRilm = {
    0x7E4B2A90, 0x3C61, 0x4D85, {0xA2, 0xF7, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x40}};
// {C1D2E3F4-1A2B-4C3D-9E8F-0A1B2C3D4E5F}
inline const GUID LIBID_NOLKRILMCOMLib = {
    0xC1D2E3F4, 0x1A2B, 0x4C3D, {0x9E, 0x8F, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}};

// The version-dependent and the version-independent ProgID of CoNolkRilmCom.
#define NOLKRILM_PROGID "NolkRilmCOM.CoNolkRilmCom.1"
#define NOLKRILM_VERSION_INDEPENDENT_PROGID "NolkRilmCOM.CoNolkRilmCom"

struct INolkRilm : public IUnknown {
    // Runs one command document and returns the reply document in a new string that the caller frees
    // with SysFreeString. Every outcome of the command is in the reply; the result is S_OK, or
    // E_OUTOFMEMORY with a null reply.
    STDMETHOD(Command)(BSTR Command, BSTR *pResult) = 0;
};
