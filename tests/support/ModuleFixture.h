// The built COM module, loaded the way a host loads it, and helpers for calling Command; for the
// suites that link the module's interface and define NOLKRILM_COM_MODULE.
#pragma once

#include "NolkRilmCOM.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace nolkrilm::test {

class ComModule {
public:
    explicit ComModule(const std::string &path = NOLKRILM_COM_MODULE) : m_handle(LoadLibraryA(path.c_str())) {
        if (!m_handle)
            throw std::runtime_error("cannot load " + path);
    }
    ~ComModule() { FreeLibrary(m_handle); }
    ComModule(const ComModule &) = delete;
    ComModule &operator=(const ComModule &) = delete;

    HRESULT CanUnloadNow() const { return Call<HRESULT(STDAPICALLTYPE *)()>("DllCanUnloadNow")(); }
    HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void **object) const {
        return Call<HRESULT(STDAPICALLTYPE *)(REFCLSID, REFIID, LPVOID *)>("DllGetClassObject")(clsid, iid,
                                                                                                object);
    }
    HRESULT RegisterServer() const { return Call<HRESULT(STDAPICALLTYPE *)()>("DllRegisterServer")(); }
    HRESULT UnregisterServer() const { return Call<HRESULT(STDAPICALLTYPE *)()>("DllUnregisterServer")(); }

    IClassFactory *Factory() const {
        IClassFactory *factory = nullptr;
        EXPECT_EQ(S_OK, GetClassObject(CLSID_CoNolkRilmCom, IID_IClassFactory,
                                       reinterpret_cast<void **>(&factory)));
        return factory;
    }
    // A new plain object; the factory is released again.
    INolkRilm *Create() const {
        IClassFactory *factory = Factory();
        INolkRilm *object = nullptr;
        if (factory) {
            EXPECT_EQ(S_OK,
                      factory->CreateInstance(nullptr, IID_INolkRilm, reinterpret_cast<void **>(&object)));
            factory->Release();
        }
        return object;
    }

private:
    template <class Function> Function Call(const char *name) const {
        auto function = reinterpret_cast<Function>(GetProcAddress(m_handle, name));
        if (!function)
            throw std::runtime_error(std::string("the module does not export ") + name);
        return function;
    }

    HMODULE m_handle;
};

inline BSTR MakeBstr(const std::u16string &text) {
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

struct CommandResult {
    HRESULT result;
    bool haveReply;
    std::u16string reply;
};

// Runs Command with the text as a BSTR (or a null BSTR) and frees the reply.
inline CommandResult RunCommand(INolkRilm *object, const std::u16string *text) {
    BSTR command = text ? MakeBstr(*text) : nullptr;
    BSTR reply = nullptr;
    CommandResult outcome{object->Command(command, &reply), reply != nullptr, std::u16string()};
    if (reply)
        outcome.reply.assign(reply, SysStringLen(reply));
    SysFreeString(reply);
    SysFreeString(command);
    return outcome;
}

inline CommandResult RunCommand(INolkRilm *object, const std::u16string &text) {
    return RunCommand(object, &text);
}

// The text of the reply's first parameter with that name.
inline std::u16string ReplyParameterText(const std::u16string &reply, const std::u16string &name) {
    std::u16string marker = u"name=\"" + name + u"\">";
    size_t start = reply.find(marker);
    if (start == std::u16string::npos)
        return u"<missing>";
    start += marker.size();
    return reply.substr(start, reply.find(u'<', start) - start);
}

} // namespace nolkrilm::test
