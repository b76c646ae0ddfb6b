// Several processes at once, and processes that fail or die in the middle of their work: the day's
// log stays a sequence of whole entries, and a mapping table is always either the old or the new one.
#include "RobustnessSupport.h"
#include "platform/Win32.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

using namespace nolkrilm::test;
using testing::ElementsAre;

namespace {

struct Template {
    int level;
    std::vector<std::string> lines;
};

std::vector<std::string> Lines(const std::string &text) {
    return SplitLines(text);
}

// The entries that one unknown command writes at level 3, in the order it writes them.
std::vector<Template> EntriesOfAnUnknownCommand(const std::string &name, const std::string &command,
                                                const std::string &reply) {
    std::vector<Template> entries = {
        {2, {"Received command \"" + name + "\""}},
        {3, {"Received command \"" + name + "\" with content:"}},
        {1, {"Generated error message for command \"" + name + "\" with content:"}},
        {1,
         {"Error log message for command \"" + name + "\"",
          "Error description: \"Kommandot st\xF6"
          "ds ej av denna version.\"",
          "Error details:", "Command '" + name + "' is unknown."}},
    };
    for (const std::string &line : Lines(command))
        entries[1].lines.push_back(line);
    for (const std::string &line : Lines(reply))
        entries[2].lines.push_back(line);
    return entries;
}

// The replies of the table commands as the tests need them: the code and whether the file exists.
int Code(const std::string &reply) {
    const Reply parsed = ReadReply(reply);
    return parsed.Status() == "OK" ? 0 : parsed.Code();
}

} // namespace

// Four processes log every entry of level 3 into the same day's file at the same time. A process that
// finds the file busy loses its entry; what reaches the file is whole entries, one after another,
// each line with its 21-character prefix.
TEST(ConcurrentLog, FourProcessesNeverMixTheirLines) {
    TestEnvironment environment(true);
    environment.SetLogLevel(3);
    const int kProcesses = 4;
    const int kCommands = 25;
    auto name = [](int process) { return "Process " + std::to_string(process); };
    auto command = [&](int process) { return CommandDocument({{"Namn", name(process)}}); };

    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int process = 0; process < kProcesses; ++process) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(start[1]);
            char byte;
            (void)!::read(start[0], &byte, 1);
            const std::string text = command(process);
            for (int i = 0; i < kCommands; ++i)
                Execute(text.c_str());
            ::_exit(0);
        }
        children.push_back(child);
    }
    ::close(start[0]);
    ::close(start[1]); // all start together
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::vector<std::string> log = SplitLines(ReadWholeFile(environment.TodayLogPath()));

    // This process logs too from here on, into the same file, but its lines were read above.
    std::map<std::string, std::pair<int, const Template *>> firstLines; // first line -> process, entry
    std::vector<std::vector<Template>> entries;
    for (int process = 0; process < kProcesses; ++process)
        entries.push_back(
            EntriesOfAnUnknownCommand(name(process), command(process), Execute(command(process).c_str())));
    for (int process = 0; process < kProcesses; ++process)
        for (const Template &entry : entries[process])
            firstLines[entry.lines.front()] = {process, &entry};

    static const std::regex prefix("([0-9]{6}\\.[0-9]{3}) ([0-9]{2}) ([0-9]{5}): (.*)");
    std::vector<int> found(kProcesses, 0);
    for (size_t at = 0; at < log.size();) {
        std::smatch first;
        ASSERT_TRUE(std::regex_match(log[at], first, prefix)) << "line " << at << ": " << log[at];
        const auto known = firstLines.find(first[4].str());
        ASSERT_NE(known, firstLines.end()) << "line " << at << " starts no entry: " << log[at];
        const Template &entry = *known->second.second;
        EXPECT_EQ(std::stoi(first[2]), entry.level) << log[at];
        const std::string entryPrefix = log[at].substr(0, 21);
        for (size_t line = 0; line < entry.lines.size(); ++line, ++at) {
            ASSERT_LT(at, log.size()) << "the last entry is cut short";
            ASSERT_EQ(log[at], entryPrefix + entry.lines[line]) << "line " << at;
        }
        ++found[known->second.first];
    }
    for (int process = 0; process < kProcesses; ++process)
        EXPECT_GT(found[process], 0) << "no entry of " << name(process) << " survived";
}

// A save that is killed at some point leaves the old table whole: the new text goes to a temporary
// file beside it that replaces it in one step. (A save whose write fails part-way is in the mapping
// table suite.) The temporary file of a killed save may remain until the next save that succeeds.
class InterruptedSave : public testing::Test {
protected:
    void SetUp() override {
        environment.SetLogLevel(1);
        std::filesystem::create_directories(Folder());
        WriteWholeFile(Target(), oldTable);
    }

    std::string Folder() const { return environment.Root() + "/tables"; }
    std::string Target() const { return Folder() + "/table.xml"; }

    void ExpectOldOrNew() const {
        const std::string now = ReadWholeFile(Target());
        EXPECT_TRUE(now == oldTable || now == newTable) << "the table holds " << now.size() << " bytes";
    }

    TestEnvironment environment;
    const std::string oldTable = MappingTable(3, "Gammal");
    const std::string newTable = MappingTable(20000, "Ny");
};

// The child is killed at the n-th thing it does in the table's folder (opening, creating, writing,
// renaming a file), for every n until a save completes before the kill lands.
TEST_F(InterruptedSave, SaveKilledAtAnyPointLeavesTheOldOrTheNewTableAndTheNextSaveCleansUp) {
    const std::string command = SaveCommand(Target(), newTable);
    bool completed = false;
    bool sawTemporaryFile = false;
    for (int n = 1; n <= 40 && !completed; ++n) {
        SCOPED_TRACE("killed at event " + std::to_string(n));
        WriteWholeFile(Target(), oldTable);
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, Folder().c_str(),
                                      IN_OPEN | IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO),
                  0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Execute(command.c_str());
            ::_exit(0);
        }
        int events = 0;
        int status = 0;
        bool exited = false;
        alignas(inotify_event) char buffer[4096];
        while (events < n && !exited) {
            pollfd ready = {watch, POLLIN, 0};
            if (::poll(&ready, 1, 10) > 0) {
                const ssize_t count = ::read(watch, buffer, sizeof buffer);
                for (ssize_t at = 0; at < count; ++events)
                    at += static_cast<ssize_t>(sizeof(inotify_event) +
                                               reinterpret_cast<const inotify_event *>(buffer + at)->len);
            }
            exited = ::waitpid(child, &status, WNOHANG) == child;
        }
        if (!exited) {
            ::kill(child, SIGKILL);
            ASSERT_EQ(::waitpid(child, &status, 0), child);
        }
        ::close(watch);
        completed = WIFEXITED(status);

        ExpectOldOrNew();
        if (FolderContent(Folder()).size() > 1)
            sawTemporaryFile = true;
    }
    EXPECT_TRUE(completed) << "no save completed";
    EXPECT_TRUE(sawTemporaryFile) << "no kill landed while the new table was being written";

    const std::string last = MappingTable(5, "Sist");
    EXPECT_EQ(Code(Execute(SaveCommand(Target(), last).c_str())), 0);
    EXPECT_EQ(ReadWholeFile(Target()), last);
    EXPECT_THAT(FolderContent(Folder()), ElementsAre("table.xml"));
}

// What a dead save left behind goes with the next save that succeeds, whatever table of the folder it
// saved; the file of a save still under way, which holds it, stays, and so do files of the user's own
// that carry the table's name.
TEST_F(InterruptedSave, NextSaveRemovesWhatDeadSavesLeftButNotAFileInUse) {
    WriteWholeFile(Folder() + "/~nolkrilm-0.tmp", "<Accounting>");
    WriteWholeFile(Folder() + "/~nolkrilm-2.tmp", "");
    WriteWholeFile(Target() + ".0.tmp", "mine");
    WriteWholeFile(Target() + ".tmp", "mine too");
    HANDLE inUse = CreateFileA((Folder() + "/~nolkrilm-1.tmp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(inUse, INVALID_HANDLE_VALUE);

    EXPECT_EQ(Code(Execute(SaveCommand(Folder() + "/other.xml", newTable).c_str())), 0);

    EXPECT_EQ(ReadWholeFile(Folder() + "/other.xml"), newTable);
    EXPECT_EQ(ReadWholeFile(Target() + ".0.tmp"), "mine");
    EXPECT_THAT(FolderContent(Folder()),
                ElementsAre("other.xml", "table.xml", "table.xml.0.tmp", "table.xml.tmp", "~nolkrilm-1.tmp"));
    CloseHandle(inUse);
}
