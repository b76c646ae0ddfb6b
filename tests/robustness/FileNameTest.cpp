// Every form of "Filnamn" that a client might send to the two table commands: relative names, an
// empty one, a folder, paths through symbolic links and folders that an ordinary user may not write
// or enter. Each command runs in a child process that works in the layout's folder, as an ordinary
// user where permissions matter (the tests run as root in CI), and afterwards nothing but the file
// the save names has changed.
#include "RobustnessSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
// with old.xml (everyone may write it), closed/ (no one but root may enter it) and pipe.xml, a FIFO.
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
    if (::mkfifo((base + "/pipe.xml").c_str(), 0644) != 0)
        ADD_FAILURE() << "mkfifo: " << std::strerror(errno);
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
        else if (entry.is_fifo())
            entries[path] = "fifo";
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
        reply.c_str(), (std::string(common) + "/Nolk Delade filer/Kopplingstabell/command.xsd").c_str(),
        error);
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
        std::string madeFolder = {}; // a folder that the save creates on the way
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
        // No file can be made beside it, so the table is written into the file, as a plain write does.
        {"a writable file in a folder without write permission", base + "/locked/old.xml", 0, 0,
         base + "/locked/old.xml", true},
        {"a file in a folder the user may not enter", base + "/closed/table.xml", 5, 6, "", true},
        // Opening a FIFO would wait for its other end: both commands fail at once, and it stays a FIFO.
        {"a FIFO", base + "/pipe.xml", 5, 6, "", false},
        // "." and ".." are resolved in the text, as on Windows, so no missing folder is asked for or made.
        {"a relative path through a missing folder and back", "missing/../tables/./table.xml", 0, 0,
         base + "/tables/table.xml", false},
        {"a relative path that climbs back to the working folder", "missing/../new.xml", 5, 0,
         base + "/new.xml", false},
        {"a path through a missing folder and back", base + "/missing/../new.xml", 5, 0, base + "/new.xml",
         false},
        {"a path through a linked folder and back", base + "/link/../new.xml", 5, 0, base + "/new.xml",
         false},
        {"a missing folder named through another one and back", base + "/made/missing/../new.xml", 5, 0,
         base + "/made/new.xml", false, base + "/made"},
    };
    std::vector<std::string> skipped;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BuildLayout(base);
        std::map<std::string, std::string> expected = Snapshot(base);
        if (!c.written.empty())
            expected[c.written] = kNew;
        if (!c.madeFolder.empty())
            expected[c.madeFolder] = "folder";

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

namespace {

// What a path is, links not followed: a link's target, a device's numbers, or a regular file's
// permission bits, owner, group, count of names and content.
std::string Describe(const std::string &path) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0)
        return "nothing";
    if (S_ISLNK(status.st_mode))
        return "link -> " + fs::read_symlink(path).string();
    if (S_ISCHR(status.st_mode))
        return "device " + std::to_string(major(status.st_rdev)) + ":" +
               std::to_string(minor(status.st_rdev));
    if (!S_ISREG(status.st_mode))
        return "neither file nor link nor device";
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    const std::string content = ReadWholeFile(path);
    return std::string("file ") + mode + " " + std::to_string(status.st_uid) + ":" +
           std::to_string(status.st_gid) + " names " + std::to_string(status.st_nlink) + " " +
           (content == kNew   ? "new"
            : content == kOld ? "old"
                              : "holding " + content);
}

} // namespace

// A save leaves the path what it was, as a plain write into it would: the same kind of thing, with the
// same bits, owner, group and names, holding the new table; a new table gets what a plain create
// gives. Only the table's own files change.
TEST(FileName, SaveKeepsWhatThePathIsAndWhatDescribesTheFile) {
    TestEnvironment environment;
    fs::permissions(environment.Root(), fs::perms(0755));
    const std::string base = environment.Root() + "/k";
    const uid_t nobody = 65534;
    const std::string longName = std::string(251, 'n') + ".xml";

    struct Case {
        const char *what;
        std::function<void()> setUp;                 // in base, before the save
        std::string path;                            // relative to base
        std::map<std::string, std::string> expected; // Describe of each name after the save
        bool ordinaryUser;
    };
    const std::string asRoot = "0:0 names 1 new";
    const std::vector<Case> cases = {
        {"a table only its owner may read",
         [&] {
             WriteWholeFile(base + "/t.xml", kOld);
             fs::permissions(base + "/t.xml", fs::perms(0600));
         },
         "t.xml",
         {{"t.xml", "file 0600 " + asRoot}},
         false},
        {"a table of another owner and group, saved by root",
         [&] {
             WriteWholeFile(base + "/t.xml", kOld);
             ASSERT_EQ(::chown((base + "/t.xml").c_str(), nobody, nobody), 0);
             fs::permissions(base + "/t.xml", fs::perms(0640));
         },
         "t.xml",
         {{"t.xml", "file 0640 65534:65534 names 1 new"}},
         false},
        {"a table through a link",
         [&] {
             WriteWholeFile(base + "/t.xml", kOld);
             fs::permissions(base + "/t.xml", fs::perms(0600));
             fs::create_symlink("t.xml", base + "/link.xml");
         },
         "link.xml",
         {{"t.xml", "file 0600 " + asRoot}, {"link.xml", "link -> t.xml"}},
         false},
        {"a new table", [] {}, "t.xml", {{"t.xml", "file 0640 " + asRoot}}, false},
        {"a name of 255 bytes",
         [&] {
             WriteWholeFile(base + "/" + longName, kOld);
             fs::permissions(base + "/" + longName, fs::perms(0604));
         },
         longName,
         {{longName, "file 0604 " + asRoot}},
         false},
        {"a new table with a name of 255 bytes", [] {}, longName, {{longName, "file 0640 " + asRoot}}, false},
        {"a file of the user's named as a temporary file of the table",
         [&] {
             WriteWholeFile(base + "/t.xml", kOld);
             WriteWholeFile(base + "/t.xml.0.tmp", kOld);
             fs::permissions(base + "/t.xml", fs::perms(0644));
             fs::permissions(base + "/t.xml.0.tmp", fs::perms(0644));
         },
         "t.xml",
         {{"t.xml", "file 0644 " + asRoot}, {"t.xml.0.tmp", "file 0644 0:0 names 1 old"}},
         false},
        {"a character device",
         [&] { ASSERT_EQ(::mknod((base + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); },
         "null",
         {{"null", "device 1:3"}},
         false},
        {"a link to nowhere",
         [&] { fs::create_symlink("created.xml", base + "/dangling.xml"); },
         "dangling.xml",
         {{"dangling.xml", "link -> created.xml"}, {"created.xml", "file 0640 " + asRoot}},
         false},
        // Both names keep naming one file, as after a plain write.
        {"a table with a second name",
         [&] {
             WriteWholeFile(base + "/t.xml", kOld);
             fs::permissions(base + "/t.xml", fs::perms(0600));
             fs::create_hard_link(base + "/t.xml", base + "/second.xml");
         },
         "t.xml",
         {{"t.xml", "file 0600 0:0 names 2 new"}, {"second.xml", "file 0600 0:0 names 2 new"}},
         false},
        {"a writable table of someone else's in a folder the user may not write",
         [&] {
             WriteWholeFile(base + "/t.xml", kOld);
             fs::permissions(base + "/t.xml", fs::perms(0666));
             fs::permissions(base, fs::perms(0555));
         },
         "t.xml",
         {{"t.xml", "file 0666 " + asRoot}},
         true},
        {"a writable table of someone else's in a folder where only owners may remove files",
         [&] {
             WriteWholeFile(base + "/t.xml", kOld);
             fs::permissions(base + "/t.xml", fs::perms(0666));
             fs::permissions(base, fs::perms(01777));
         },
         "t.xml",
         {{"t.xml", "file 0666 " + asRoot}},
         true},
    };
    std::vector<std::string> skipped;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (fs::exists(base))
            fs::permissions(base, fs::perms(0755));
        fs::remove_all(base);
        fs::create_directories(base);
        c.setUp();

        const ChildOutcome outcome = RunInChild(
            [&] {
                ::umask(027);
                if (::chdir(base.c_str()) != 0 || (c.ordinaryUser && !BecomeOrdinaryUser()))
                    return std::string(kNoOrdinaryUser);
                return std::to_string(Code(Execute(SaveCommand(base + "/" + c.path, kNew).c_str())));
            },
            20, 512);

        ASSERT_TRUE(outcome.finished) << "signal " << outcome.signal;
        if (outcome.output == kNoOrdinaryUser) {
            skipped.push_back(c.what);
            continue;
        }
        EXPECT_EQ(outcome.output, "0");
        std::map<std::string, std::string> found;
        for (const auto &entry : fs::directory_iterator(base))
            found[entry.path().filename().string()] = Describe(entry.path().string());
        EXPECT_EQ(found, c.expected);
    }
    fs::permissions(base, fs::perms(0755));
    fs::remove_all(base);
    if (!skipped.empty())
        GTEST_SKIP() << "root cannot become an ordinary user here (setresuid), so " << skipped.size()
                     << " forms that need permissions were not tried, the first: " << skipped.front();
}
