// Every form of "Filnamn" that a client might send to the two table commands: relative names, an
// empty one, a folder, paths through symbolic links and folders that an ordinary user may not write
// or enter. Each command runs in a child process that works in the layout's folder, as an ordinary
// user where permissions matter (the tests run as root in CI), and afterwards nothing but the file
// the save names has changed.
#include "RobustnessSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace nolkrilm::test;
namespace fs = std::filesystem;

namespace {

const std::string kOld = MappingTable(2, "Gammal");
const std::string kNew = MappingTable(3, "Ny");

// Removes the layout, whose folders may not even be open to their owner.
void RemoveLayout(const std::string &base) {
    for (const char *folder : {"/locked", "/closed"})
        if (fs::exists(base + folder))
            fs::permissions(base + folder, fs::perms(0755));
    fs::remove_all(base);
}

// tables/table.xml, link -> tables, tablelink.xml -> tables/table.xml, locked/ (no one may write it)
// with old.xml (everyone may write it), and closed/ (no one but root may enter it).
void BuildLayout(const std::string &base) {
    RemoveLayout(base);
    fs::create_directories(base + "/tables");
    WriteWholeFile(base + "/tables/table.xml", kOld);
    fs::create_directory_symlink("tables", base + "/link");
    fs::create_symlink("tables/table.xml", base + "/tablelink.xml");
    fs::create_directories(base + "/locked");
    WriteWholeFile(base + "/locked/old.xml", kOld);
    fs::permissions(base + "/locked/old.xml", fs::perms(0666));
    fs::permissions(base + "/locked", fs::perms(0555));
    fs::create_directories(base + "/closed");
    WriteWholeFile(base + "/closed/table.xml", kOld);
    fs::permissions(base + "/closed", fs::perms(0));
}

// Every entry below base, links not followed: a link's target, a folder's mark, a file's content.
std::map<std::string, std::string> Snapshot(const std::string &base) {
    std::map<std::string, std::string> entries;
    for (const auto &entry :
         fs::recursive_directory_iterator(base, fs::directory_options::skip_permission_denied)) {
        const std::string path = entry.path().string();
        if (entry.is_symlink())
            entries[path] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            entries[path] = "folder";
        else
            entries[path] = ReadWholeFile(path);
    }
    return entries;
}

const char kNoOrdinaryUser[] = "no ordinary user";

// The reply is checked in the child, which may be an ordinary user who cannot enter the source tree
// (a clone in root's home): its schema comes from the environment's copy of the data directory.
bool IsValidReplyForAnyUser(const std::string &reply) {
    const char *common = std::getenv("CommonProgramFiles");
    if (!common)
        return false;
    std::string error;
    return CXMLUtilities::ValidateBuffer(
        reply.c_str(), (std::string(common) + "/Nolk Delade filer/Kopplingstabell/command.xsd").c_str(), error);
}

int Code(const std::string &reply) {
    if (!IsValidReplyForAnyUser(reply))
        return -1;
    const Reply parsed = ReadReply(reply);
    return parsed.Status() == "OK" ? 0 : parsed.Code();
}

} // namespace

TEST(FileName, EveryFormGetsItsCodeAndChangesNothingButTheFileItNames) {
    TestEnvironment environment;
    // An ordinary user must reach the data directory and the layout.
    fs::permissions(environment.Root(), fs::perms(0755));
    const std::string base = environment.Root() + "/w";

    struct Case {
        const char *what;
        std::string path;
        int loadCode;
        int saveCode;
        std::string written; // the file that holds the new table after the save; empty when refused
        bool ordinaryUser;
    };
    const std::vector<Case> cases = {
        {"a bare file name", "table.xml", 5, 6, "", false},
        {"a relative path into an existing folder", "tables/table.xml", 0, 0, base + "/tables/table.xml",
         false},
        {"a relative path into a missing folder", "missing/table.xml", 5, 6, "", false},
        {"a relative path into a missing folder below an existing one", "tables/new/table.xml", 5, 6, "",
         false},
        {"an empty name", "", 5, 6, "", false},
        {"a folder", base + "/tables", 5, 6, "", false},
        {"a folder with a final separator", base + "/tables/", 5, 6, "", false},
        {"a path through a linked folder", base + "/link/table.xml", 0, 0, base + "/tables/table.xml", false},
        // The file the link names gets the new table, and the link stays.
        {"a link to the table", base + "/tablelink.xml", 0, 0, base + "/tables/table.xml", false},
        {"a new file in a folder without write permission", base + "/locked/new.xml", 5, 6, "", true},
        {"a new folder in a folder without write permission", base + "/locked/sub/new.xml", 5, 6, "", true},
        // The new table can only replace the old one from a file beside it.
        {"a writable file in a folder without write permission", base + "/locked/old.xml", 0, 6, "", true},
        {"a file in a folder the user may not enter", base + "/closed/table.xml", 5, 6, "", true},
    };
    std::vector<std::string> skipped;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BuildLayout(base);
        std::map<std::string, std::string> expected = Snapshot(base);
        if (!c.written.empty())
            expected[c.written] = kNew;

        const ChildOutcome outcome = RunInChild(
            [&] {
                if (::chdir(base.c_str()) != 0 || (c.ordinaryUser && !BecomeOrdinaryUser()))
                    return std::string(kNoOrdinaryUser);
                const std::string loaded = Execute(LoadCommand(c.path).c_str());
                return std::to_string(Code(loaded)) + " " +
                       std::to_string(Code(Execute(SaveCommand(c.path, kNew).c_str())));
            },
            20, 512);

        ASSERT_TRUE(outcome.finished) << "signal " << outcome.signal;
        if (outcome.output == kNoOrdinaryUser) {
            skipped.push_back(c.what);
            continue;
        }
        EXPECT_EQ(outcome.output, std::to_string(c.loadCode) + " " + std::to_string(c.saveCode));
        EXPECT_EQ(Snapshot(base), expected);
    }
    RemoveLayout(base);
    if (!skipped.empty())
        GTEST_SKIP() << "root cannot become an ordinary user here (setresuid), so " << skipped.size()
                     << " forms that need permissions were not tried, the first: " << skipped.front();
}
