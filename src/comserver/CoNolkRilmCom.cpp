#include "CoNolkRilmCom.h"

#include "resource.h"

#include <mutex>
#include <new>
#include <string>

namespace {

// The class is registered without a threading model, which promises the engine one call at a time.
// Hosts of this platform have no apartments to keep that promise, so the module keeps it: every
// command of every object runs under this lock.
std::mutex g_commandLock;

// The command as narrow text in the thread's ANSI code page, up to its first null character.
std::string CommandText(BSTR command) {
    std::string text;
    if (!command)
        return text;
    int size = WideCharToMultiByte(CP_THREAD_ACP, 0, command, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return text;
    text.resize(static_cast<size_t>(size));
    WideCharToMultiByte(CP_THREAD_ACP, 0, command, -1, text.data(), size, nullptr, nullptr);
    text.resize(static_cast<size_t>(size) - 1);
    return text;
}

// The whole reply, by its length, as a new string; null when it cannot be allocated.
BSTR ReplyString(const std::string &reply) {
    int length = reply.empty() ? 0
                               : MultiByteToWideChar(CP_THREAD_ACP, 0, reply.data(),
                                                     static_cast<int>(reply.size()), nullptr, 0);
    BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(length));
    if (result && length > 0)
        MultiByteToWideChar(CP_THREAD_ACP, 0, reply.data(), static_cast<int>(reply.size()), result, length);
    return result;
}

} // namespace

HRESULT WINAPI CCoNolkRilmCom::UpdateRegistry(BOOL registering) {
    return g_module.UpdateRegistryFromResource(IDR_CONOLKRILMCOM, registering);
}

IUnknown *CCoNolkRilmCom::FindInterface(REFIID iid) {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_INolkRilm))
        return static_cast<INolkRilm *>(this);
    return nullptr;
}

STDMETHODIMP CCoNolkRilmCom::Command(BSTR Command, BSTR *pResult) {
    if (!pResult)
        return S_OK;
    *pResult = nullptr;
    // No exception may cross the COM boundary; the only one the engine lets pass is a failed allocation.
    try {
        std::string text = CommandText(Command);
        std::string reply;
        {
            std::lock_guard<std::mutex> guard(g_commandLock);
            Execute(text.c_str(), reply);
        }
        *pResult = ReplyString(reply);
        return *pResult ? S_OK : E_OUTOFMEMORY;
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}
