// The COM objects of the module as a host sees them: interfaces, aggregation, the server's lock count,
// the class objects, unloading and the exported symbols.
#include "support/CommandDocument.h"
#include "support/ModuleFixture.h"

#include "support/TestEnvironment.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

using namespace nolkrilm::test;

namespace {

// No object here supports this id and no class is known by it: it serves as a foreign interface id
// in QueryInterface and as a foreign class id in GetClassObject.
const IID kUnknownIid = {0x12345678, 0x1234, 0x5678, {0x90, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67}};

class ComObjectTest : public ::testing::Test {
protected:
    // The environment is declared first, so it is constructed before the module and destroyed
    // after it; swapping the two would let the module run outside it.
    TestEnvironment m_environment;
    ComModule m_module;
};

// An outer object that aggregates the class: it hands every interface but its own IUnknown to the inner
// object's non-delegating IUnknown and counts its references.
class OuterObject : public IUnknown {
public:
    // Releases the inner object when a failed ASSERT leaves a test early. A test that has already
    // released it must set m_inner to null, or it would be released twice.
    ~OuterObject() {
        if (m_inner)
            m_inner->Release();
    }

    // Answering IUnknown itself gives the aggregate a single identity. For other ids the inner
    // object's non-delegating IUnknown supplies the pointer, whose reference is then counted on
    // this object.
    STDMETHOD(QueryInterface)(REFIID iid, void **object) override {
        if (IsEqualIID(iid, IID_IUnknown)) {
            *object = static_cast<IUnknown *>(this);
            AddRef();
            return S_OK;
        }
        return m_inner ? m_inner->QueryInterface(iid, object) : E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_references; }
    // Never deletes: the object lives on the test's stack, so a count of zero is only a number to
    // compare.
    STDMETHOD_(ULONG, Release)() override { return --m_references; }

    IUnknown *m_inner = nullptr;
    // Starts at one for the test's own hold, so one interface handed out makes it 2.
    ULONG m_references = 1;
};

} // namespace

TEST_F(ComObjectTest, AnswersIUnknownAndINolkRilmWithOneIdentityAndRefusesOtherInterfaces) {
    INolkRilm *object = m_module.Create();
    ASSERT_NE(nullptr, object);

    IUnknown *unknown = nullptr;
    ASSERT_EQ(S_OK, object->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&unknown)));
    // COM identity: asking for IUnknown has to give the same pointer whichever interface is asked,
    // and hosts compare objects by it.
    EXPECT_EQ(static_cast<IUnknown *>(object), unknown);
    INolkRilm *again = nullptr;
    ASSERT_EQ(S_OK, unknown->QueryInterface(IID_INolkRilm, reinterpret_cast<void **>(&again)));
    EXPECT_EQ(object, again);

    // Starts as a non-null value, so the null check below proves that the refused query cleared
    // it.
    void *other = reinterpret_cast<void *>(1);
    EXPECT_EQ(E_NOINTERFACE, object->QueryInterface(kUnknownIid, &other));
    EXPECT_EQ(nullptr, other);
    EXPECT_EQ(E_NOINTERFACE, object->QueryInterface(IID_IClassFactory, &other));
    EXPECT_EQ(E_POINTER, object->QueryInterface(IID_IUnknown, nullptr));

    // Three references now: the creation's and the two queries'.
    EXPECT_EQ(2u, again->Release());
    EXPECT_EQ(1u, unknown->Release());
    EXPECT_EQ(0u, object->Release());
    // The last release destroyed the object and with it the last lock on the server.
    EXPECT_EQ(S_OK, m_module.CanUnloadNow());
}

TEST_F(ComObjectTest, AggregatedObjectAnswersThroughItsOuterObject) {
    IClassFactory *factory = m_module.Factory();
    ASSERT_NE(nullptr, factory);
    OuterObject outer;
    void *refused = reinterpret_cast<void *>(1);
    // An aggregated creation may ask only for IUnknown, since that is the one non-delegating
    // interface the outer object can own the inner one by. Another id is refused and the pointer
    // cleared.
    EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(&outer, IID_INolkRilm, &refused));
    EXPECT_EQ(nullptr, refused);
    // Goes straight into the outer object, whose destructor then owns this reference.
    ASSERT_EQ(S_OK, factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void **>(&outer.m_inner)));
    factory->Release();
    // The inner object keeps a plain pointer to its outer one. A counted reference would form a
    // cycle, and the count would be 2 here.
    EXPECT_EQ(1u, outer.m_references);

    INolkRilm *object = nullptr;
    ASSERT_EQ(S_OK, outer.QueryInterface(IID_INolkRilm, reinterpret_cast<void **>(&object)));
    EXPECT_EQ(2u, outer.m_references) << "the inner interface counts on the outer object";

    IUnknown *identity = nullptr;
    ASSERT_EQ(S_OK, object->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&identity)));
    // The query runs through the inner interface but ends in OuterObject::QueryInterface, so the
    // host sees the outer object's identity.
    EXPECT_EQ(static_cast<IUnknown *>(&outer), identity);
    EXPECT_EQ(3u, outer.m_references);
    // The count on the outer object runs 2 for the INolkRilm pointer, 3 with the identity, 4 with
    // this AddRef, then back to 3 and, after the identity's release, to 2.
    EXPECT_EQ(4u, object->AddRef());
    EXPECT_EQ(3u, object->Release());
    identity->Release();

    CommandResult version = RunCommand(object, CommandDocument(u"HämtaVersion"));
    EXPECT_EQ(S_OK, version.result);
    EXPECT_EQ(u"OK", ReplyParameterText(version.reply, u"Status"));

    EXPECT_EQ(1u, object->Release());
    EXPECT_EQ(S_FALSE, m_module.CanUnloadNow()) << "the inner object still lives";
    // This pointer counts on the inner object itself, not on the outer one. Its single reference
    // is the creation's, so the release destroys the inner object.
    EXPECT_EQ(0u, outer.m_inner->Release());
    outer.m_inner = nullptr;
    EXPECT_EQ(S_OK, m_module.CanUnloadNow());
}

TEST_F(ComObjectTest, ServerIsLockedByLiveObjectsHeldFactoriesAndLockServer) {
    EXPECT_EQ(S_OK, m_module.CanUnloadNow());

    IClassFactory *factory = m_module.Factory();
    ASSERT_NE(nullptr, factory);
    EXPECT_EQ(S_FALSE, m_module.CanUnloadNow()) << "a factory held by the host locks the server";
    IClassFactory *cached = m_module.Factory();
    EXPECT_EQ(factory, cached) << "the class factory is created once and cached";
    cached->Release();

    INolkRilm *first = nullptr;
    INolkRilm *second = nullptr;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_INolkRilm, reinterpret_cast<void **>(&first)));
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_INolkRilm, reinterpret_cast<void **>(&second)));
    EXPECT_NE(first, second);
    // From here on only the two objects keep the server locked.
    factory->Release();
    EXPECT_EQ(S_FALSE, m_module.CanUnloadNow());

    EXPECT_EQ(0u, first->Release());
    EXPECT_EQ(S_FALSE, m_module.CanUnloadNow()) << "one object still lives";
    // Further references to one object do not change the lock: it ends with the object's last
    // release, not with the first.
    EXPECT_EQ(2u, second->AddRef());
    EXPECT_EQ(1u, second->Release());
    EXPECT_EQ(S_FALSE, m_module.CanUnloadNow());
    EXPECT_EQ(0u, second->Release());
    EXPECT_EQ(S_OK, m_module.CanUnloadNow());

    factory = m_module.Factory();
    ASSERT_NE(nullptr, factory);
    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    factory->Release();
    EXPECT_EQ(S_FALSE, m_module.CanUnloadNow()) << "LockServer holds the server without any reference";
    // The lock is not tied to the pointer it was taken through, so a factory fetched anew can undo
    // it. The calls must balance.
    factory = m_module.Factory();
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    factory->Release();
    EXPECT_EQ(S_OK, m_module.CanUnloadNow());
}

TEST_F(ComObjectTest, ClassObjectIsOnlyForTheClassAndItsInterfaces) {
    void *object = reinterpret_cast<void *>(1);
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, m_module.GetClassObject(kUnknownIid, IID_IClassFactory, &object));
    EXPECT_EQ(nullptr, object);
    // An interface id in the class argument is no class either.
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, m_module.GetClassObject(IID_INolkRilm, IID_IClassFactory, &object));

    // Set again because the refusals above cleared it; otherwise the null check after the next
    // call would prove nothing.
    object = reinterpret_cast<void *>(1);
    EXPECT_EQ(E_NOINTERFACE, m_module.GetClassObject(CLSID_CoNolkRilmCom, IID_INolkRilm, &object));
    EXPECT_EQ(nullptr, object);
    IUnknown *unknown = nullptr;
    ASSERT_EQ(S_OK, m_module.GetClassObject(CLSID_CoNolkRilmCom, IID_IUnknown,
                                            reinterpret_cast<void **>(&unknown)));
    IClassFactory *factory = nullptr;
    EXPECT_EQ(S_OK, unknown->QueryInterface(IID_IClassFactory, reinterpret_cast<void **>(&factory)));
    // The class object obeys the same identity rule as the objects it creates.
    EXPECT_EQ(static_cast<IUnknown *>(factory), unknown);
    factory->Release();
    unknown->Release();
    EXPECT_EQ(S_OK, m_module.CanUnloadNow());
}

namespace {

// The kernel lists mapped files by their resolved path, so links in the configured path are
// resolved before the search. A path that cannot be resolved counts as not mapped.
bool ModuleIsMapped() {
    char resolved[PATH_MAX];
    if (!::realpath(NOLKRILM_COM_MODULE, resolved))
        return false;
    return ReadWholeFile("/proc/self/maps").find(resolved) != std::string::npos;
}

} // namespace

TEST(ComModuleLifeTest, UnloadsCompletelyAndStartsAgainWhenLoadedAgain) {
    TestEnvironment environment;
    // The second round shows that nothing of the first load, such as a released factory pointer,
    // survives to spoil a fresh start.
    for (int round = 0; round < 2; ++round) {
        auto module = std::make_unique<ComModule>();
        ASSERT_TRUE(ModuleIsMapped());
        // Leaves the class factory cached, as a host does, for the end of the module to release.
        IClassFactory *factory = module->Factory();
        ASSERT_NE(nullptr, factory);
        factory->Release();
        INolkRilm *object = module->Create();
        ASSERT_NE(nullptr, object);
        EXPECT_EQ(u"OK",
                  ReplyParameterText(RunCommand(object, CommandDocument(u"HämtaVersion")).reply, u"Status"));
        object->Release();
        // The cached factory alone does not lock the server; only references held by the host do.
        ASSERT_EQ(S_OK, module->CanUnloadNow());
        module.reset();
#ifndef NOLKRILM_COM_MODULE_STAYS_MAPPED
        // A build that defines the macro skips this check but still runs both rounds.
        EXPECT_FALSE(ModuleIsMapped()) << "round " << round;
#endif
    }
}

TEST(ComModuleSymbolsTest, ExportsExactlyTheFourEntryPoints) {
    // Lists only the dynamic symbols the module itself defines, not those it imports. The quotes
    // keep a path with spaces in one piece.
    std::string command = std::string("nm -D --defined-only '") + NOLKRILM_COM_MODULE + "'";
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> pipe(::popen(command.c_str(), "r"), ::pclose);
    ASSERT_TRUE(pipe);
    std::set<std::string> symbols;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe.get())) {
        char address[64], type[8], name[4000];
        // Each width is one less than its buffer, leaving room for the terminator. Lines without
        // all three fields are passed over.
        if (std::sscanf(line, "%63s %7s %3999s", address, type, name) == 3)
            symbols.insert(name);
    }
    // Comparing whole sets fails on a missing entry point as well as on an extra exported symbol.
    EXPECT_EQ((std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                     "DllUnregisterServer"}),
              symbols);
}
