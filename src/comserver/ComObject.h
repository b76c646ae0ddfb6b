// The object templates of the COM server: reference counting by thread model, the plain, aggregated,
// contained and cached forms of an object, their creators and the class factory.
//
// A class T lists its interfaces in FindInterface(iid), which returns the interface as IUnknown or null;
// the first interface it answers also answers IID_IUnknown.
#pragma once

#include "ComModule.h"

#include <atomic>
#include <new>

// Reference counts of objects that only ever live in one apartment: plain increments.
class CComSingleThreadModel {
public:
    typedef LONG Counter;
    static ULONG Increment(Counter &count) { return static_cast<ULONG>(++count); }
    static ULONG Decrement(Counter &count) { return static_cast<ULONG>(--count); }
};

// Reference counts of objects that every thread of the host may reach, such as the class factory.
class CComMultiThreadModel {
public:
    typedef std::atomic<LONG> Counter;
    static ULONG Increment(Counter &count) { return static_cast<ULONG>(++count); }
    static ULONG Decrement(Counter &count) { return static_cast<ULONG>(--count); }
};

template <class ThreadModel> class CComObjectRootEx {
public:
    typedef ThreadModel ThreadModelType;

    ULONG InternalAddRef() { return ThreadModel::Increment(m_refCount); }
    ULONG InternalRelease() { return ThreadModel::Decrement(m_refCount); }

    // The controlling unknown of an aggregated object.
    ULONG OuterAddRef() { return m_outerUnknown->AddRef(); }
    ULONG OuterRelease() { return m_outerUnknown->Release(); }
    HRESULT OuterQueryInterface(REFIID iid, void **object) {
        return m_outerUnknown->QueryInterface(iid, object);
    }

    HRESULT FinalConstruct() { return S_OK; }
    void FinalRelease() {}
    void SetVoid(void *) {}
    // The per-class start and end of the module.
    static void ObjectMain(bool) {}

protected:
    typename ThreadModel::Counter m_refCount{0};
    IUnknown *m_outerUnknown = nullptr;
};

// QueryInterface over the interfaces that T lists; the interface found is AddRef'ed through itself,
// so an aggregated object counts on its outer object.
template <class T> HRESULT QueryComMap(T *object, REFIID iid, void **result) {
    if (!result)
        return E_POINTER;
    IUnknown *found = object->FindInterface(iid);
    *result = found;
    if (!found)
        return E_NOINTERFACE;
    found->AddRef();
    return S_OK;
}

// The release of an object that owns its life: the last one destroys it.
template <class T> ULONG ReleaseAndDestroy(T *object) {
    ULONG count = object->InternalRelease();
    if (count == 0)
        delete object;
    return count;
}

// The plain form: an object created alone. It holds one module lock for its whole life.
template <class Base> class CComObject final : public Base {
public:
    explicit CComObject(void * = nullptr) { g_module.Lock(); }
    ~CComObject() {
        this->FinalRelease();
        g_module.Unlock();
    }

    STDMETHOD(QueryInterface)(REFIID iid, void **object) override {
        return QueryComMap(static_cast<Base *>(this), iid, object);
    }
    STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
    STDMETHOD_(ULONG, Release)() override { return ReleaseAndDestroy(this); }
};

// The inner part of an aggregated object: every IUnknown call of its interfaces goes to the outer object.
template <class Base> class CComContainedObject : public Base {
public:
    explicit CComContainedObject(void *outer) { this->m_outerUnknown = static_cast<IUnknown *>(outer); }

    STDMETHOD(QueryInterface)(REFIID iid, void **object) override {
        return this->OuterQueryInterface(iid, object);
    }
    STDMETHOD_(ULONG, AddRef)() override { return this->OuterAddRef(); }
    STDMETHOD_(ULONG, Release)() override { return this->OuterRelease(); }
};

// The aggregated form: its own IUnknown, which only the outer object holds, counts the object's life;
// the contained part answers every other interface.
template <class Contained>
class CComAggObject final : public IUnknown, public CComObjectRootEx<typename Contained::ThreadModelType> {
public:
    explicit CComAggObject(void *outer) : m_contained(outer) { g_module.Lock(); }
    ~CComAggObject() {
        m_contained.FinalRelease();
        g_module.Unlock();
    }
    CComAggObject(const CComAggObject &) = delete;
    CComAggObject &operator=(const CComAggObject &) = delete;

    HRESULT FinalConstruct() { return m_contained.FinalConstruct(); }

    STDMETHOD(QueryInterface)(REFIID iid, void **object) override {
        if (!object)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *object = static_cast<IUnknown *>(this);
            AddRef();
            return S_OK;
        }
        return QueryComMap(static_cast<Contained *>(&m_contained), iid, object);
    }
    STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
    STDMETHOD_(ULONG, Release)() override { return ReleaseAndDestroy(this); }

private:
    CComContainedObject<Contained> m_contained;
};

// The form of a class factory that the module caches: the module's own reference does not lock the
// server, every further one does.
template <class Base> class CComObjectCached final : public Base {
public:
    explicit CComObjectCached(void * = nullptr) {}
    ~CComObjectCached() { this->FinalRelease(); }

    STDMETHOD(QueryInterface)(REFIID iid, void **object) override {
        return QueryComMap(static_cast<Base *>(this), iid, object);
    }
    STDMETHOD_(ULONG, AddRef)() override {
        ULONG count = this->InternalAddRef();
        if (count == 2)
            g_module.Lock();
        return count;
    }
    STDMETHOD_(ULONG, Release)() override {
        ULONG count = this->InternalRelease();
        if (count == 0)
            delete this;
        else if (count == 1)
            g_module.Unlock();
        return count;
    }
};

// Creates one object of T and asks it for iid; an object that cannot answer is destroyed again.
template <class T> class CComCreator {
public:
    static HRESULT CreateInstance(void *context, REFIID iid, void **object) {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        T *created = new (std::nothrow) T(context);
        if (!created)
            return E_OUTOFMEMORY;
        created->SetVoid(context);
        HRESULT result = created->FinalConstruct();
        if (SUCCEEDED(result))
            result = created->QueryInterface(iid, object);
        if (FAILED(result))
            delete created;
        return result;
    }
};

// The plain form when there is no outer object, the aggregated form when there is one.
template <class Plain, class Aggregated> class CComCreator2 {
public:
    static HRESULT CreateInstance(void *outer, REFIID iid, void **object) {
        return outer ? Aggregated::CreateInstance(outer, iid, object)
                     : Plain::CreateInstance(nullptr, iid, object);
    }
};

class CComClassFactory : public IClassFactory, public CComObjectRootEx<CComMultiThreadModel> {
public:
    IUnknown *FindInterface(REFIID iid);
    // The context is the object map's entry of the class this factory makes.
    void SetVoid(void *context) { m_entry = static_cast<const ObjectMapEntry *>(context); }

    STDMETHOD(CreateInstance)(IUnknown *outer, REFIID iid, void **object) override;
    STDMETHOD(LockServer)(BOOL lock) override;

private:
    const ObjectMapEntry *m_entry = nullptr;
};

// The class-object support of a creatable class that may be aggregated.
template <class T, const CLSID *clsid> class CComCoClass {
public:
    typedef CComCreator2<CComCreator<CComObject<T>>, CComCreator<CComAggObject<T>>> CreatorClass;
    typedef CComCreator<CComObjectCached<CComClassFactory>> ClassFactoryCreatorClass;

    static const CLSID &GetObjectCLSID() { return *clsid; }
};
