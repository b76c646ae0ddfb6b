// A forked child for tests that need a second process: it runs its set-up, tells the parent it is
// ready, holds its state until the parent releases it, and exits with the set-up's code.
#pragma once

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace nolkrilm::test {

class ChildProcess {
public:
    // setUp runs in the child; its result becomes the child's exit code once released.
    explicit ChildProcess(const std::function<int()> &setUp) {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            int code = setUp();
            // The parent may wait for the exit without waiting for readiness first.
            ::signal(SIGPIPE, SIG_IGN);
            char byte = 1;
            (void)!::write(ready[1], &byte, 1);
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

    // Blocks until the child's set-up has run.
    void WaitReady() {
        char byte;
        if (m_ready >= 0 && ::read(m_ready, &byte, 1) < 0)
            return;
    }

    // Releases the child and returns its exit code (-1 when it did not exit normally).
    int Wait() {
        if (m_pid <= 0)
            return m_code;
        // A byte rather than the end of the pipe: a later child holds a copy of this end too.
        char byte = 1;
        if (m_release >= 0) {
            (void)!::write(m_release, &byte, 1);
            ::close(m_release);
        }
        if (m_ready >= 0)
            ::close(m_ready);
        m_release = m_ready = -1;
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = 0;
        m_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return m_code;
    }

    int Code() const { return m_code; }

private:
    pid_t m_pid = -1;
    int m_ready = -1;
    int m_release = -1;
    int m_code = -1;
};

} // namespace nolkrilm::test
