// What the robustness tests share: commands run in a watched child process (time and memory bounded),
// a probe that tells whether a file was opened, privileges dropped to an ordinary user, and folder
// listings.
#pragma once

#include "protocol/ReplyReader.h"
#include "support/TestEnvironment.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nolkrilm::test {

// What became of a body run in a child process.
struct ChildOutcome {
    bool finished = false; // the body returned and its output arrived whole
    bool overran = false;  // killed for taking too long or growing too large
    int exitCode = -1;     // -1 when the child did not exit normally
    int signal = 0;        // the signal that ended the child, if any
    double seconds = 0;    // from the fork to the end of the output
    long peakGrowthKb = 0; // the child's peak resident size above what it started with
    std::string output;
};

namespace detail {

// VmHWM, the peak resident size the kernel keeps for a process, in kilobytes (0 once it is gone).
inline long PeakResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

inline void WriteAll(int descriptor, const void *data, size_t size) {
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t count = ::write(descriptor, bytes, size);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            ::_exit(121);
        bytes += count;
        size -= static_cast<size_t>(count);
    }
}

} // namespace detail

// Runs body in a forked child and watches it: a child that runs longer than seconds, or whose resident
// size grows by more than megabytes, is killed. The child's output is body's result; the peak is read
// while the child still lives, after the output has arrived.
inline ChildOutcome RunInChild(const std::function<std::string()> &body, double seconds, long megabytes) {
    ChildOutcome outcome;
    int output[2], release[2];
    if (::pipe(output) != 0 || ::pipe(release) != 0)
        return outcome;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0)
        return outcome;
    if (child == 0) {
        ::close(output[0]);
        ::close(release[1]);
        const std::string text = body();
        const uint64_t size = text.size();
        detail::WriteAll(output[1], &size, sizeof size);
        detail::WriteAll(output[1], text.data(), text.size());
        char byte;
        (void)!::read(release[0], &byte, 1);
        ::_exit(0);
    }
    ::close(output[1]);
    ::close(release[0]);
    const long startKb = detail::PeakResidentKb(child);
    std::string received;
    uint64_t expected = UINT64_MAX;
    bool open = true;
    while (open) {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long growth = detail::PeakResidentKb(child) - startKb;
        outcome.peakGrowthKb = std::max(outcome.peakGrowthKb, growth);
        if (elapsed > seconds || growth > megabytes * 1024) {
            outcome.overran = true;
            ::kill(child, SIGKILL);
            break;
        }
        pollfd watch = {output[0], POLLIN, 0};
        if (::poll(&watch, 1, 5) <= 0)
            continue;
        char buffer[65536];
        const ssize_t count = ::read(output[0], buffer, sizeof buffer);
        if (count <= 0) {
            open = false;
            break;
        }
        received.append(buffer, static_cast<size_t>(count));
        if (expected == UINT64_MAX && received.size() >= sizeof expected) {
            std::memcpy(&expected, received.data(), sizeof expected);
            received.erase(0, sizeof expected);
        }
        if (expected != UINT64_MAX && received.size() >= expected) {
            outcome.finished = true;
            outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            outcome.peakGrowthKb = std::max(outcome.peakGrowthKb, detail::PeakResidentKb(child) - startKb);
            outcome.output = received;
            break;
        }
    }
    ::close(release[1]);
    ::close(output[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status))
        outcome.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        outcome.signal = WTERMSIG(status);
    return outcome;
}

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

// The commands of the mapping-table tests.
inline std::string LoadCommand(const std::string &path) {
    return CommandDocument({{"Namn", "LaddaKopplingstabell"}, {"Filnamn", path}});
}

inline std::string SaveCommand(const std::string &path, const std::string &table) {
    return CommandDocument({{"Namn", "SparaKopplingstabell"}, {"Filnamn", path}},
                           {{"Kopplingstabell", table}});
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
