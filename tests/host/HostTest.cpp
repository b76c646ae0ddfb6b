// The command-line host, run as a program: its output, its exit status, standard input, registration,
// and every example command.
#include "NolkRilmCOM.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

using namespace nolkrilm::test;

namespace {

struct HostRun {
    int exitStatus = -1;
    std::string output;
    std::string errors;
};

// Runs the host with the arguments, standard input read from the given bytes, in the test's environment.
HostRun RunHost(const TestEnvironment &environment, const std::vector<std::string> &arguments,
                const std::string &input = std::string()) {
    std::string inputPath = environment.Root() + "/host-input";
    std::string outputPath = environment.Root() + "/host-output";
    std::string errorPath = environment.Root() + "/host-errors";
    WriteWholeFile(inputPath, input);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inputPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> words{NOLKRILM_HOST};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    HostRun run;
    pid_t child = 0;
    int spawned = posix_spawn(&child, NOLKRILM_HOST, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.exitStatus = WEXITSTATUS(status);
    run.output = ReadWholeFile(outputPath);
    run.errors = ReadWholeFile(errorPath);
    return run;
}

std::string Example(const std::string &name) {
    return ReadWholeFile(std::string(NOLKRILM_EXAMPLES_DIR "/") + name);
}

std::string Document(const std::string &name) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<document version=\"1\"><field "
           "type=\"Kommando\">"
           "<parameter name=\"Namn\">" +
           name + "</parameter></field></document>";
}

// One line, ending with a line feed, on standard error.
bool IsOneLine(const std::string &text) {
    return !text.empty() && text.find('\n') == text.size() - 1;
}

class HostTest : public ::testing::Test {
protected:
    TestEnvironment m_environment;
};

} // namespace

TEST_F(HostTest, WritesTheReplyExactlyAndExitsWithZeroForOk) {
    HostRun run = RunHost(m_environment, {std::string(NOLKRILM_EXAMPLES_DIR) + "/HamtaVersion.xml"});
    EXPECT_EQ(0, run.exitStatus);
    EXPECT_EQ("", run.errors);
    EXPECT_EQ(0u, run.output.find("<?xml version=\"1.0\" encoding=\"iso-8859-1\""));
    EXPECT_NE(std::string::npos, run.output.find("<parameter name=\"Namn\">H\xE4mtaVersion</parameter>"))
        << "the reply's bytes are Windows-1252";
    EXPECT_NE(std::string::npos, run.output.find("<Revision>1.3.50.0</Revision>"));

    // The same reply from standard input, with and without "-".
    EXPECT_EQ(run.output, RunHost(m_environment, {"-"}, Example("HamtaVersion.xml")).output);
    EXPECT_EQ(run.output, RunHost(m_environment, {}, Example("HamtaVersion.xml")).output);
}

TEST_F(HostTest, ExitsWithOneForAnErrorReplyAndKeepsTheBytesOfTheCommand) {
    // 0x80 and 0xE4 are the euro sign and "ä" of Windows-1252; the document says so, and the name comes
    // back in the same bytes.
    std::string command =
        "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<document><field type=\"Kommando\">"
        "<parameter name=\"Namn\">H\xE4mta\x80</parameter></field></document>";
    HostRun unknown = RunHost(m_environment, {}, command);
    EXPECT_EQ(1, unknown.exitStatus);
    EXPECT_EQ("", unknown.errors);
    EXPECT_NE(std::string::npos, unknown.output.find("<parameter name=\"Namn\">H\xE4mta\x80</parameter>"));
    EXPECT_NE(std::string::npos, unknown.output.find("<parameter name=\"Felnr\">2</parameter>"));
    EXPECT_EQ(unknown.output.size() - std::string("</document>").size(), unknown.output.rfind("</document>"))
        << "no line feed is added to the reply";

    HostRun empty = RunHost(m_environment, {}, "");
    EXPECT_EQ(1, empty.exitStatus) << "empty input is an empty command";
    EXPECT_NE(std::string::npos, empty.output.find("<parameter name=\"Felnr\">1</parameter>"));
}

TEST_F(HostTest, ExitsWithTwoAndOneLineWhenTheHostItselfFails) {
    std::string missing = m_environment.Root() + "/missing.xml";
    std::string commandFile = m_environment.Root() + "/command.xml";
    WriteWholeFile(commandFile, Document("H\xE4mtaVersion"));
    const std::vector<std::vector<std::string>> failures = {
        {missing},
        {"--module", m_environment.Root() + "/NoSuchModule.so", commandFile},
        {"--module", commandFile, commandFile}, // a file that is no module
        {"--bogus"},
        {"--module"},
        {commandFile, commandFile},
        {"--register", commandFile},
        {"--register", "--unregister"},
    };
    for (const auto &arguments : failures) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        HostRun run = RunHost(m_environment, arguments);
        EXPECT_EQ(2, run.exitStatus);
        EXPECT_EQ("", run.output);
        EXPECT_TRUE(IsOneLine(run.errors)) << run.errors;
        EXPECT_EQ(0u, run.errors.find("nolkrilm: "));
    }
    // The module exists but has no class object to offer: an HRESULT failure.
    HostRun noServer = RunHost(m_environment, {"--module", "libc.so.6", commandFile});
    EXPECT_EQ(2, noServer.exitStatus);
    EXPECT_TRUE(IsOneLine(noServer.errors)) << noServer.errors;
}

TEST_F(HostTest, HelpDescribesTheUsage) {
    HostRun run = RunHost(m_environment, {"--help"});
    EXPECT_EQ(0, run.exitStatus);
    for (const char *word :
         {"--module PATH", "--register", "--unregister", "FILE|-", "../lib/NolkRilmCOM.so", "Exit status"})
        EXPECT_NE(std::string::npos, run.output.find(word)) << word;
}

TEST_F(HostTest, RegistersAndUnregistersTheModuleBesideIt) {
    HostRun registered = RunHost(m_environment, {"--register"});
    ASSERT_EQ(0, registered.exitStatus) << registered.errors;
    EXPECT_EQ("", registered.output);

    CLSID clsid = GUID_NULL;
    ASSERT_EQ(S_OK, CLSIDFromProgIDA(NOLKRILM_VERSION_INDEPENDENT_PROGID, &clsid));
    EXPECT_TRUE(IsEqualCLSID(CLSID_CoNolkRilmCom, clsid));
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CLASSES_ROOT,
                                           "CLSID\\{3A7C5E21-94D0-4B6F-8E12-5C0F7A9D3B64}\\InprocServer32", 0,
                                           KEY_READ, &key));
    char path[PATH_MAX];
    DWORD size = sizeof path;
    EXPECT_EQ(ERROR_SUCCESS,
              RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<LPBYTE>(path), &size));
    RegCloseKey(key);
    char module[PATH_MAX];
    ASSERT_TRUE(::realpath(NOLKRILM_COM_MODULE, module));
    EXPECT_STREQ(module, path) << "the default module is <folder of nolkrilm>/../lib/NolkRilmCOM.so";

    HostRun unregistered = RunHost(m_environment, {"--unregister"});
    EXPECT_EQ(0, unregistered.exitStatus) << unregistered.errors;
    EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromProgIDA(NOLKRILM_VERSION_INDEPENDENT_PROGID, &clsid));
}

TEST_F(HostTest, EveryExampleRuns) {
    // The table examples name a file under /tmp; here it goes to the test's own folder.
    const std::string examplePath = "/tmp/nolkrilm-example/Kopplingstabell.xml";
    const std::string privatePath = m_environment.Root() + "/tables/Kopplingstabell.xml";
    const std::vector<std::pair<std::string, std::string>> examples = {
        {"HamtaVersion.xml", "Version"},     {"HamtaBaskonton.xml", "Konton"},
        {"HamtaKontoplan.xml", "Kontoplan"}, {"KopplaKonton.xml", "Konton"},
        {"SparaKopplingstabell.xml", ""},    {"LaddaKopplingstabell.xml", "Kopplingstabell"},
    };
    size_t count = 0;
    for (const auto &entry : std::filesystem::directory_iterator(NOLKRILM_EXAMPLES_DIR))
        count += entry.path().extension() == ".xml";
    EXPECT_EQ(examples.size(), count) << "one example per command";

    for (const auto &[file, dataName] : examples) {
        SCOPED_TRACE(file);
        std::string command = Example(file);
        EXPECT_EQ(0u, command.find("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"));
        size_t at = command.find(examplePath);
        if (at != std::string::npos)
            command.replace(at, examplePath.size(), privatePath);
        HostRun run = RunHost(m_environment, {}, command);
        EXPECT_EQ(0, run.exitStatus) << run.output << run.errors;
        if (!dataName.empty()) {
            EXPECT_NE(std::string::npos, run.output.find("<parameter name=\"" + dataName + "\"><![CDATA["));
        }
    }
    EXPECT_TRUE(FileExists(privatePath)) << "SparaKopplingstabell stored the table";
}
