// The COM class CoNolkRilmCom: the interface INolkRilm over the command engine. The object is itself the
// engine's command handler, so each object serves one command at a time.
#pragma once

#include "ComObject.h"
#include "CommandHandler.h"
#include "NolkRilmCOM.h"

class CCoNolkRilmCom : public CComObjectRootEx<CComSingleThreadModel>,
                       public CComCoClass<CCoNolkRilmCom, &CLSID_CoNolkRilmCom>,
                       public INolkRilm,
                       public CCommandHandler {
public:
    // Registers (true) or unregisters (false) the class with the module's registrar script.
    static HRESULT WINAPI UpdateRegistry(BOOL registering);

    // The COM map: INolkRilm, which also answers IUnknown.
    IUnknown *FindInterface(REFIID iid);

    STDMETHOD(Command)(BSTR Command, BSTR *pResult) override;
};
