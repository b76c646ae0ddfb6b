// Forked children for tests that need a second process. A child runs its body, hands the parent its
// output (which also says it is ready), holds its state until the parent releases it, and exits with
// the body's code. RunInChild runs a body so, watched: bounded in time and memory.
#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace nolkrilm::test {

namespace detail {

inline bool WriteAll(int descriptor, const void *data, size_t size) {
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t count = ::write(descriptor, bytes, size);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        bytes += count;
        size -= static_cast<size_t>(count);
    }
    return true;
}

// VmHWM, the peak resident size the kernel keeps for a process, in kilobytes (0 once it is gone).
inline long PeakResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

} // namespace detail

class ChildProcess {
public:
    // setUp runs in the child; its result becomes the child's exit code once released.
    explicit ChildProcess(const std::function<int()> &setUp)
        : ChildProcess([&setUp](std::string &) { return setUp(); }) {}
    // body runs in the child and may leave an output, which the parent reads with WaitReady.
    explicit ChildProcess(const std::function<int(std::string &output)> &body) {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            std::string output;
            const int code = body(output);
            // The parent may wait for the exit without waiting for readiness first.
            ::signal(SIGPIPE, SIG_IGN);
            const uint64_t size = output.size();
            if (detail::WriteAll(ready[1], &size, sizeof size))
                detail::WriteAll(ready[1], output.data(), output.size());
            char byte;
            (void)!::read(release[0], &byte, 1);
            ::_exit(code);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_ready = ready[0];
        m_release = release[1];
    }
    ~ChildProcess() { Wait(); }
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

    // Blocks until the child's body has run and its output has arrived whole; false when the child
    // ended without. With keepWaiting, asks it every few milliseconds and gives up when it says no.
    bool WaitReady(const std::function<bool()> &keepWaiting = nullptr) {
        if (m_ready < 0 || m_received)
            return m_received;
        std::string received;
        uint64_t expected = UINT64_MAX;
        for (;;) {
            if (keepWaiting && !keepWaiting())
                return false;
            pollfd watch = {m_ready, POLLIN, 0};
            if (::poll(&watch, 1, keepWaiting ? 5 : -1) <= 0)
                continue;
            char buffer[65536];
            const ssize_t count = ::read(m_ready, buffer, sizeof buffer);
            if (count <= 0)
                return false;
            received.append(buffer, static_cast<size_t>(count));
            if (expected == UINT64_MAX && received.size() >= sizeof expected) {
                std::memcpy(&expected, received.data(), sizeof expected);
                received.erase(0, sizeof expected);
            }
            if (expected != UINT64_MAX && received.size() >= expected) {
                m_output = received;
                return m_received = true;
            }
        }
    }
    const std::string &Output() const { return m_output; }

    void Kill() {
        if (m_pid > 0)
            ::kill(m_pid, SIGKILL);
    }

    // Releases the child and returns its exit code (-1 when it did not exit normally).
    int Wait() {
        if (m_pid <= 0)
            return m_code;
        if (m_release >= 0) {
            // A byte rather than the end of the pipe: a later child holds a copy of this end too. A
            // child that is gone already reads nothing, and that must not raise SIGPIPE here.
            struct sigaction ignore = {}, previous = {};
            ignore.sa_handler = SIG_IGN;
            ::sigaction(SIGPIPE, &ignore, &previous);
            char byte = 1;
            (void)!::write(m_release, &byte, 1);
            ::sigaction(SIGPIPE, &previous, nullptr);
            ::close(m_release);
        }
        if (m_ready >= 0)
            ::close(m_ready);
        m_release = m_ready = -1;
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = 0;
        m_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return m_code;
    }

    int Code() const { return m_code; }
    int Signal() const { return m_signal; } // the signal that ended the child, if any

private:
    pid_t m_pid = -1;
    int m_ready = -1;
    int m_release = -1;
    bool m_received = false;
    std::string m_output;
    int m_code = -1;
    int m_signal = 0;
};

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

// Runs body in a forked child and watches it: a child that runs longer than seconds, or whose resident
// size grows by more than megabytes, is killed. The child's output is body's result; the peak is read
// while the child still lives, after the output has arrived.
inline ChildOutcome RunInChild(const std::function<std::string()> &body, double seconds, long megabytes) {
    ChildOutcome outcome;
    const auto start = std::chrono::steady_clock::now();
    ChildProcess child([&body](std::string &output) {
        output = body();
        return 0;
    });
    if (!child.Started())
        return outcome;
    const long startKb = detail::PeakResidentKb(child.Pid());
    outcome.finished = child.WaitReady([&] {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long growth = detail::PeakResidentKb(child.Pid()) - startKb;
        outcome.peakGrowthKb = std::max(outcome.peakGrowthKb, growth);
        outcome.overran = elapsed > seconds || growth > megabytes * 1024;
        return !outcome.overran;
    });
    if (outcome.finished) {
        outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        outcome.peakGrowthKb = std::max(outcome.peakGrowthKb, detail::PeakResidentKb(child.Pid()) - startKb);
        outcome.output = child.Output();
    } else if (outcome.overran) {
        child.Kill();
    }
    outcome.exitCode = child.Wait();
    outcome.signal = child.Signal();
    return outcome;
}

} // namespace nolkrilm::test
