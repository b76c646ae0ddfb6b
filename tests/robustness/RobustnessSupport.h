// What the robustness tests share beyond tests/support: a probe that tells whether a file was opened,
// privileges dropped to an ordinary user, folder listings, and mapping tables of any size.
#pragma once

#include "support/ChildProcess.h"
#include "support/CommandDocument.h"
#include "support/ReplyReader.h"
#include "support/TestEnvironment.h"

#include <algorithm>
#include <filesystem>
#include <grp.h>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace nolkrilm::test {

// Makes the calling process an ordinary user (nobody), so permissions apply even when the tests run as
// root. False when that is not possible; a process that is not root already is an ordinary user.
inline bool BecomeOrdinaryUser() {
    if (::geteuid() != 0)
        return true;
    const uid_t nobody = 65534;
    return ::setgroups(0, nullptr) == 0 && ::setresgid(nobody, nobody, nobody) == 0 &&
           ::setresuid(nobody, nobody, nobody) == 0;
}

// Records whether a file, or any file in a folder, is opened or read from its creation on.
class OpenProbe {
public:
    explicit OpenProbe(const std::string &path) : m_descriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_descriptor >= 0)
            m_watch = ::inotify_add_watch(m_descriptor, path.c_str(), IN_OPEN | IN_ACCESS);
    }
    ~OpenProbe() {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    OpenProbe(const OpenProbe &) = delete;
    OpenProbe &operator=(const OpenProbe &) = delete;

    bool Watching() const { return m_watch >= 0; }

    // Whether anything opened or read the file since the last call.
    bool Touched() {
        bool touched = false;
        alignas(inotify_event) char buffer[4096];
        while (::read(m_descriptor, buffer, sizeof buffer) > 0)
            touched = true;
        return touched;
    }

private:
    int m_descriptor;
    int m_watch = -1;
};

inline std::vector<std::string> FolderContent(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string RobustnessFixture(const std::string &name) {
    return std::string(NOLKRILM_TEST_FIXTURES_DIR) + "/robustness/" + name;
}

// A valid mapping table with count accounts, each a distinct line.
inline std::string MappingTable(int count, const std::string &label = "Konto") {
    std::string table = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Accounting>\n"
                        "<Accounts chartOfAccountsType=\"BAS96\">\n";
    for (int i = 0; i < count; ++i)
        table += "<Account><Id>" + std::to_string(1000 + i % 9000) + "</Id><Name>" + label + " " +
                 std::to_string(i) + "</Name><BaseName>Kassa</BaseName><BaseId>1910</BaseId></Account>\n";
    return table + "</Accounts>\n</Accounting>\n";
}

} // namespace nolkrilm::test
