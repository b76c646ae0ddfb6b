// The COM module under load and with strings no real host should send: eight threads that each run
// two hundred commands on their own objects, every reply checked; and command strings holding
// UTF-16 that is not well-formed.
#include "RobustnessSupport.h"
#include "support/ModuleFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace nolkrilm::test;

namespace {

typedef std::vector<std::pair<std::string, std::string>> Parameters;

// Narrow text of the engine (Windows-1252; the commands here use only its Latin-1 part) as UTF-16.
std::u16string Widen(const std::string &text) {
    std::u16string wide;
    for (unsigned char byte : text)
        wide += static_cast<char16_t>(byte);
    return wide;
}

// A reply as narrow text; a character beyond Latin-1 fails the test.
std::string Narrow(const std::u16string &text) {
    std::string narrow;
    for (char16_t unit : text) {
        EXPECT_LT(unit, 0x100) << "a reply character outside Latin-1";
        narrow += static_cast<char>(unit);
    }
    return narrow;
}

std::u16string Command(const Parameters &parameters, const Parameters &data = {}) {
    return Widen(nolkrilm::test::CommandDocument(parameters, data));
}

struct ComEnvironment : TestEnvironment {
    ComModule module;
};

std::string Send(INolkRilm *object, const std::u16string &command) {
    const CommandResult result = RunCommand(object, command);
    EXPECT_EQ(result.result, S_OK);
    EXPECT_TRUE(result.haveReply);
    return Narrow(result.reply);
}

} // namespace

// Invalid UTF-16 in the command string becomes the code page's default character, like any other
// character the code page lacks, and never reaches the engine as anything else.
TEST(ComStrings, LoneSurrogatesBecomeTheDefaultCharacter) {
    ComEnvironment environment;
    INolkRilm *object = environment.module.Create();
    ASSERT_NE(object, nullptr);
    const char16_t high = 0xD800, low = 0xDC00;
    const std::u16string ae = u"\u00E4";
    struct Case {
        const char *what;
        std::u16string name; // sent as the command's "Namn"
        std::string echoed;  // the "Namn" of the code-2 reply
    } cases[] = {
        {"a lone high surrogate", u"H" + std::u16string(1, high) + u"mtaVersion", "H?mtaVersion"},
        {"a lone low surrogate", u"H" + std::u16string(1, low) + u"mtaVersion", "H?mtaVersion"},
        {"a pair in the wrong order", u"H" + std::u16string{low, high} + u"mtaVersion", "H??mtaVersion"},
        {"a high surrogate before the end", u"H" + ae + u"mtaVersion" + std::u16string(1, high),
         "H\xE4mtaVersion?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string reply = Send(object, nolkrilm::test::CommandDocument(c.name));
        ASSERT_TRUE(IsValidReply(reply)) << reply;
        EXPECT_EQ(ReadReply(reply).Code(), 2);
        EXPECT_EQ(ReadReply(reply).Name(), c.echoed);
    }
    // Where the command ends in a lone surrogate, the default character follows the document, which
    // makes the text ill-formed.
    const std::string reply = Send(object, nolkrilm::test::CommandDocument(u"H" + ae + u"mtaVersion") + high);
    EXPECT_EQ(ReadReply(reply).Code(), 1);
    object->Release();
}

// Each thread has its own objects and its own table file; the commands cycle through every kind, so
// the threads' calls interleave at every stage of a command.
TEST(ComLoad, EightThreadsEachRunTwoHundredCommandsAndGetEveryReplyRight) {
    ComEnvironment environment;
    const std::u16string version = Command({{"Namn", "H\xE4mtaVersion"}});
    const std::u16string broken = u"<document><field type=\"Kommando\">";
    const std::u16string accounts =
        Command({{"Namn", "KopplaKonton"}},
                {{"Konton", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Accounting><Accounts "
                            "chartOfAccountsType=\"BAS96\"><Account><Id>1910</Id><Name>Kassa</Name></Account>"
                            "<Account><Id>2650</Id></Account></Accounts></Accounting>"}});
    const int kThreads = 8;
    const int kCommands = 200;
    // The replies that do not depend on a thread's files, each run once beforehand. The threads compare
    // texts only: the XML library's start and end are not safe to run from several threads at once,
    // and the module runs them for every command.
    std::vector<std::u16string> commands = {version, accounts, broken, u""};
    for (int thread = 0; thread < kThreads; ++thread)
        commands.push_back(Command({{"Namn", "Ok\xE4nd " + std::to_string(thread)}}));
    std::vector<std::string> expected;
    {
        INolkRilm *object = environment.module.Create();
        ASSERT_NE(object, nullptr);
        for (const std::u16string &command : commands)
            expected.push_back(Send(object, command));
        object->Release();
    }
    for (size_t i = 0; i < commands.size(); ++i) {
        const Reply reply = ReadReply(expected[i]);
        EXPECT_EQ(reply.Status(), i < 2 ? "OK" : "Fel") << expected[i];
    }
    const std::string savedReply = "<parameter name=\"Namn\">SparaKopplingstabell</parameter>\n    "
                                   "<parameter name=\"Status\">OK</parameter>";

    std::atomic<int> wrong{0};
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([&, thread] {
            INolkRilm *object = environment.module.Create();
            if (!object) {
                wrong += kCommands;
                return;
            }
            const std::string path = environment.Root() + "/tables/" + std::to_string(thread) + "/table.xml";
            for (int i = 0; i < kCommands; ++i) {
                const int kind = (i + thread) % 6;
                bool right = false;
                if (kind < 4) {
                    right = Send(object, commands[kind]) == expected[kind];
                } else if (kind == 4) {
                    right = Send(object, commands[4 + thread]) == expected[4 + thread];
                } else {
                    // The table names the thread and the round, so a reply with another's is seen.
                    const std::string table =
                        MappingTable(2, "Tr\xE5"
                                        "d " +
                                            std::to_string(thread) + " varv " + std::to_string(i));
                    const std::string saved =
                        Send(object, Command({{"Namn", "SparaKopplingstabell"}, {"Filnamn", path}},
                                             {{"Kopplingstabell", table}}));
                    const std::string loaded =
                        Send(object, Command({{"Namn", "LaddaKopplingstabell"}, {"Filnamn", path}}));
                    right = saved.find(savedReply) != std::string::npos &&
                            loaded.find("<![CDATA[" + table + "]]>") != std::string::npos &&
                            loaded.find("<parameter name=\"Status\">OK</parameter>") != std::string::npos;
                }
                if (!right)
                    ++wrong;
                ++done;
            }
            object->Release();
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(done.load(), kThreads * kCommands);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(environment.module.CanUnloadNow(), S_OK);
}
