// INolkRilm::Command through the loaded module: the conversions at the COM boundary, a missing place
// for the result, memory that runs out, and hosts that call from many threads.
#include "support/CommandDocument.h"
#include "support/ModuleFixture.h"

#include "support/TestEnvironment.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <thread>
#include <vector>

using namespace nolkrilm::test;

namespace {

// Allocations of at least g_failFrom bytes fail once g_bigAllocationsLeft of them have succeeded,
// process-wide: the module's operator new is bound to this program's. Small allocations always
// succeed, so the XML library, which does not survive running out of memory itself, stays sound.
std::atomic<size_t> g_failFrom{SIZE_MAX};
std::atomic<long> g_bigAllocationsLeft{0};

} // namespace

void *operator new(std::size_t size) {
    if (size >= g_failFrom.load() && g_bigAllocationsLeft.fetch_sub(1) <= 0)
        throw std::bad_alloc();
    if (void *memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// Not inlined, so the compiler pairs every new with this delete rather than with the free inside it.
__attribute__((noinline)) void operator delete(void *memory) noexcept {
    std::free(memory);
}
__attribute__((noinline)) void operator delete(void *memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

class CommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_object = m_module.Create();
        ASSERT_NE(nullptr, m_object);
    }
    void TearDown() override {
        if (m_object)
            m_object->Release();
    }

    TestEnvironment m_environment;
    ComModule m_module;
    INolkRilm *m_object = nullptr;
};

struct BoundaryCase {
    const char *what;
    bool nullCommand;
    std::u16string command;
    std::u16string status;
    std::u16string errorNumber; // for "Fel"
    std::u16string name;        // the "Namn" the reply echoes
};

const std::u16string kDeclaration = u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";

} // namespace

TEST_F(CommandTest, ConvertsTheCommandAndTheReplyAtTheBoundary) {
    const std::u16string version = CommandDocument(u"HämtaVersion");
    const BoundaryCase cases[] = {
        {"null command", true, u"", u"Fel", u"1", u""},
        {"empty command", false, u"", u"Fel", u"1", u""},
        {"null character after the document", false, version + u'\0' + u"<trailing garbage", u"OK", u"",
         u"HämtaVersion"},
        {"null character inside the document", false,
         kDeclaration + u"<document" + u'\0' + u" version=\"1\"/>", u"Fel", u"1", u""},
        {"UTF-16 HämtaVersion", false, version, u"OK", u"", u"HämtaVersion"},
        {"Windows-1252 beyond Latin-1", false,
         u"<?xml version=\"1.0\" encoding=\"windows-1252\"?><document><field type=\"Kommando\">"
         u"<parameter name=\"Namn\">Hämta€</parameter></field></document>",
         u"Fel", u"2", u"Hämta€"},
        {"character outside Windows-1252", false, CommandDocument(u"H\u0101mtaVersion"), u"Fel", u"2",
         u"H?mtaVersion"},
        {"surrogate pair outside Windows-1252", false, CommandDocument(u"Hämta\U0001F600"), u"Fel", u"2",
         u"Hämta?"},
    };
    for (const BoundaryCase &test : cases) {
        SCOPED_TRACE(test.what);
        CommandResult outcome = RunCommand(m_object, test.nullCommand ? nullptr : &test.command);
        ASSERT_EQ(S_OK, outcome.result);
        ASSERT_TRUE(outcome.haveReply);
        EXPECT_EQ(test.status, ReplyParameterText(outcome.reply, u"Status"));
        EXPECT_EQ(test.name, ReplyParameterText(outcome.reply, u"Namn"));
        if (test.status == u"Fel") {
            EXPECT_EQ(test.errorNumber, ReplyParameterText(outcome.reply, u"Felnr"));
        }
    }
}

TEST(CommandWithoutResultTest, RunsNothingAndLogsNothing) {
    TestEnvironment environment;
    environment.SetLogLevel(3);
    // The module reads the level once, and one that stays mapped after its release (under the
    // sanitizers) keeps what an earlier test gave it: a copy of its own is loaded for the first time.
    const std::string copy = environment.Root() + "/NolkRilmCOM.so";
    std::filesystem::copy_file(NOLKRILM_COM_MODULE, copy);
    ComModule module(copy);
    INolkRilm *object = module.Create();
    ASSERT_NE(nullptr, object);

    BSTR command = MakeBstr(CommandDocument(u"HämtaVersion"));
    EXPECT_EQ(S_OK, object->Command(command, nullptr));
    EXPECT_FALSE(FileExists(environment.TodayLogPath()));

    BSTR reply = nullptr;
    EXPECT_EQ(S_OK, object->Command(command, &reply));
    EXPECT_TRUE(FileExists(environment.TodayLogPath())) << "the same command with a result is logged";
    SysFreeString(reply);
    SysFreeString(command);
    object->Release();
}

TEST_F(CommandTest, MemoryThatRunsOutGivesOutOfMemoryWithANullResultAndNoException) {
    // A command big enough that its copies are the only allocations of that size.
    const size_t padding = 4 << 20;
    BSTR command = MakeBstr(kDeclaration + u"<!--" + std::u16string(padding, u'x') +
                            u"-->\n<document version=\"1\"><field type=\"Kommando\">"
                            u"<parameter name=\"Namn\">HämtaVersion</parameter></field></document>");
    int outOfMemory = 0;
    for (long succeeding = 0; succeeding < 8; ++succeeding) {
        SCOPED_TRACE(succeeding);
        BSTR reply = reinterpret_cast<BSTR>(this);
        g_bigAllocationsLeft = succeeding;
        g_failFrom = padding;
        HRESULT result = m_object->Command(command, &reply);
        g_failFrom = SIZE_MAX;
        if (result == S_OK) {
            ASSERT_NE(nullptr, reply);
            std::u16string text(reply, SysStringLen(reply));
            EXPECT_EQ(text.find_last_not_of(u"\n") + 1, text.rfind(u"</document>") + 11) << "a whole reply";
            EXPECT_NE(u"<missing>", ReplyParameterText(text, u"Status"));
        } else {
            ++outOfMemory;
            EXPECT_EQ(E_OUTOFMEMORY, result);
            EXPECT_EQ(nullptr, reply);
        }
        SysFreeString(reply);
    }
    SysFreeString(command);
    EXPECT_GE(outOfMemory, 2) << "the narrow copy and the engine's copy of the command at least";

    CommandResult after = RunCommand(m_object, CommandDocument(u"HämtaVersion"));
    EXPECT_EQ(u"OK", ReplyParameterText(after.reply, u"Status")) << "the object serves commands again";
}

TEST_F(CommandTest, ThreadsRunningCommandsOnTheirOwnObjectsEachGetTheirReplies) {
    const std::u16string commands[] = {CommandDocument(u"HämtaVersion"), CommandDocument(u"HämtaBaskonton"),
                                       CommandDocument(u"Okänt")};
    std::vector<std::u16string> expected;
    for (const std::u16string &command : commands) {
        CommandResult outcome = RunCommand(m_object, command);
        ASSERT_EQ(S_OK, outcome.result);
        expected.push_back(outcome.reply);
    }
    ASSERT_EQ(u"OK", ReplyParameterText(expected[1], u"Status"));
    ASSERT_EQ(u"2", ReplyParameterText(expected[2], u"Felnr"));

    std::atomic<int> wrongReplies{0};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 8; ++thread)
        threads.emplace_back([&, thread] {
            INolkRilm *object = m_module.Create();
            if (!object) {
                ++wrongReplies;
                return;
            }
            for (int round = 0; round < 12; ++round) {
                size_t which = static_cast<size_t>(thread + round) % 3;
                CommandResult outcome = RunCommand(object, commands[which]);
                if (outcome.result != S_OK || outcome.reply != expected[which])
                    ++wrongReplies;
            }
            object->Release();
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(0, wrongReplies.load());
    EXPECT_EQ(S_FALSE, m_module.CanUnloadNow()) << "the fixture's object still lives";
}
