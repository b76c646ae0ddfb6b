/*
 * Checks the Win32 file calls on real files: share modes, create dispositions, error codes, path
 * handling, reads, writes and renames. FileTest gives each test its own folder and the path of a
 * table.xml that does not exist until the test creates it. Open shortens the CreateFileA call.
 * Where a second process is needed, a forked ChildProcess does the work and reports through its
 * exit code, because a failed expectation inside the child would not reach the parent's test run.
 */
#include "platform/Win32.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using nolkrilm::test::ChildProcess;
using nolkrilm::test::FileExists;
using nolkrilm::test::ReadWholeFile;
using nolkrilm::test::TestEnvironment;
using nolkrilm::test::WriteWholeFile;

namespace {

// Returns the handle as it is, so the caller must close it when it is not INVALID_HANDLE_VALUE. No
// call is made after CreateFileA, so the caller can read GetLastError directly.
HANDLE Open(const std::string &path, DWORD access, DWORD share, DWORD disposition) {
    return CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Opens the file in a child process, which keeps it open until released; the child's exit code is 0
// when its open succeeded.
struct HeldElsewhere {
    // The set-up leaves its handle open on purpose. The child then waits to be released, and the
    // file stays held until the process exits.
    HeldElsewhere(const std::string &path, DWORD access, DWORD share)
        : child([=] {
              HANDLE file = Open(path, access, share, OPEN_EXISTING);
              return file == INVALID_HANDLE_VALUE ? 1 : 0;
          }) {
        // Without this wait the test could try its own open before the child has the file, and the
        // result would depend on timing.
        child.WaitReady();
    }
    // Its destructor releases the child and waits for it, so the hold ends with this object at the
    // latest. A test that needs the exit code calls Wait itself.
    ChildProcess child;
};

class FileTest : public ::testing::Test {
protected:
    // Must be declared before path, whose initializer already asks it for the root folder.
    TestEnvironment env{false};
    std::string path = env.Root() + "/table.xml";
};

// Which second open succeeds while a first one is held, within one process.
struct ShareCase {
    // Two opens can coexist only if each one's share mode allows the other's access. Example: a
    // first open with write access and read sharing allows a second reader, but that reader shares
    // only reading and so refuses the writer already there.
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    bool secondOpens;
};

TEST_F(FileTest, ShareModesWithinOneProcess) {
    const DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ,
                SRW = FILE_SHARE_READ | FILE_SHARE_WRITE;
    const ShareCase cases[] = {
        {R, SR, R, SR, true},  // two readers of the data directory
        {R, SR, W, 0, false},  // a save while a load reads
        {W, 0, R, SR, false},  // a load while a save writes
        {W, 0, W, 0, false},   // two log writers
        {R, 0, R, SR, false},  // a reader that shares nothing
        {W, SR, R, SR, false}, // a writer that lets others read still keeps readers that deny writing out
        {R, SRW, W, 0, false}, // an open that shares nothing meets one that shares everything
        {W, 0, R, SRW, false},  {R, SRW, W, SRW, true}, // opens that share everything coexist
        {W, SRW, W, SRW, true},
    };
    // The file must exist first, since each open below uses OPEN_EXISTING.
    WriteWholeFile(path, "abc");
    for (const ShareCase &c : cases) {
        // Prints the numeric flags of the row with a failure, which is the only way to tell which
        // case in the loop went wrong.
        SCOPED_TRACE(testing::Message() << c.firstAccess << "/" << c.firstShare << " then " << c.secondAccess
                                        << "/" << c.secondShare);
        HANDLE first = Open(path, c.firstAccess, c.firstShare, OPEN_EXISTING);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        HANDLE second = Open(path, c.secondAccess, c.secondShare, OPEN_EXISTING);
        // Only a successful second open gives a handle to close. In the other case the error is
        // read at once, before another call can change it.
        if (c.secondOpens) {
            EXPECT_NE(second, INVALID_HANDLE_VALUE);
            CloseHandle(second);
        } else {
            EXPECT_EQ(second, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        }
        CloseHandle(first);
        // Closing releases the share mode.
        HANDLE again = Open(path, W, 0, OPEN_EXISTING);
        // This open shares nothing, so it would fail if either of the two handles had left its
        // hold behind.
        EXPECT_NE(again, INVALID_HANDLE_VALUE);
        CloseHandle(again);
    }
}

TEST_F(FileTest, AFileHeldWithoutSharingInAnotherProcessCannotBeOpened) {
    WriteWholeFile(path, "content");
    {
        HeldElsewhere holder(path, GENERIC_WRITE, 0);
        for (DWORD access : {GENERIC_READ, GENERIC_WRITE}) {
            // The reader offers to share reading, and still fails, because the holder's share mode
            // of 0 refuses every access.
            EXPECT_EQ(Open(path, access, access == GENERIC_READ ? FILE_SHARE_READ : 0, OPEN_EXISTING),
                      INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        }
        // A save over it neither succeeds nor empties it.
        EXPECT_EQ(Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        // CREATE_ALWAYS empties an existing file, so the refusal has to come before the emptying.
        // Had it come after, the content would be gone although the open failed.
        EXPECT_EQ(ReadWholeFile(path), "content");
        // Releases the child. Exit code 0 confirms that its open had succeeded and that the
        // refusals above came from a real hold.
        EXPECT_EQ(holder.child.Wait(), 0);
    }
    // The child has exited by now, and its hold must have ended with it, though it never called
    // CloseHandle.
    HANDLE file = Open(path, GENERIC_WRITE, 0, OPEN_EXISTING);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
}

TEST_F(FileTest, SharedReadsCoexistAcrossProcessesButKeepWritersOut) {
    WriteWholeFile(path, "content");
    // Lives to the end of the test, so the child's read handle is open during all the calls below.
    HeldElsewhere reader(path, GENERIC_READ, FILE_SHARE_READ);
    HANDLE file = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char buffer[16] = {};
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
    // The buffer is larger than the file, so read gives the true length of 7 and the text is cut
    // to it.
    EXPECT_EQ(std::string(buffer, read), "content");
    CloseHandle(file);
    // This process has closed its own handle, so it is the child's share mode alone that keeps the
    // writer out.
    EXPECT_EQ(Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(ReadWholeFile(path), "content");
    EXPECT_EQ(reader.child.Wait(), 0);
}

TEST_F(FileTest, CreateDispositionsOnNewAndExistingFiles) {
    HANDLE file = Open(path, GENERIC_WRITE, 0, OPEN_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // A successful OPEN_ALWAYS also sets the last error: ERROR_SUCCESS when it made the file,
    // ERROR_ALREADY_EXISTS when it found one. The handle is valid in both cases, so the error is
    // the only way to tell them apart.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "0123456789", 10, &written, nullptr));
    EXPECT_EQ(written, 10u);
    CloseHandle(file);

    // OPEN_ALWAYS keeps the content and appends after a seek to the end, as the log does.
    file = Open(path, GENERIC_WRITE, 0, OPEN_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // The seek returns the new position, 10, which is the length of the old content. Without it
    // the two bytes would overwrite the start, as a new handle begins at position 0.
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_END), 10u);
    EXPECT_TRUE(WriteFile(file, "ab", 2, &written, nullptr));
    EXPECT_EQ(GetFileSize(file, nullptr), 12u);
    CloseHandle(file);
    EXPECT_EQ(ReadWholeFile(path), "0123456789ab");

    file = Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // CREATE_ALWAYS also reports that it found a file, though it succeeds and leaves that file
    // empty.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Starts at 7 so that the check shows that the high half of the size is written even when it
    // is zero.
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(file, &high), 0u);
    EXPECT_EQ(high, 0u);
    CloseHandle(file);

    EXPECT_EQ(Open(path, GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
    // CREATE_NEW fails with ERROR_FILE_EXISTS, a different code from the ERROR_ALREADY_EXISTS of
    // the successful opens above.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
}

TEST_F(FileTest, AMissingFolderIsAMissingPath) {
    // The two errors tell apart which part is absent: the folder on the way gives
    // ERROR_PATH_NOT_FOUND, the last name in an existing folder gives ERROR_FILE_NOT_FOUND.
    std::string deeper = env.Root() + "/missing/table.xml";
    EXPECT_EQ(Open(deeper, GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FileTest, AFolderCannotBeOpenedAsAFile) {
    for (DWORD access : {GENERIC_READ, GENERIC_WRITE})
        for (DWORD disposition : {OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS}) {
            // Read access must be refused explicitly, as a plain POSIX open for reading accepts a
            // folder.
            EXPECT_EQ(Open(env.Root(), access, FILE_SHARE_READ, disposition), INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        }
}

// Whatever the open asks for, a FIFO (with nobody at its other end) or a socket is refused at once:
// an open that waits would hold every lock its caller holds. Each run is bounded by an alarm in a
// child, so an open that waits fails the test rather than hanging it.
TEST_F(FileTest, AFifoOrASocketIsRefusedWithoutWaiting) {
    const std::string fifo = env.Root() + "/pipe.xml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = env.Root() + "/socket.xml";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address holds the path in a small fixed array. Being strictly smaller leaves room for
    // the terminator that strcpy adds.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    // Binding is what creates the socket's name in the folder.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);

    struct Case {
        DWORD access, share, disposition;
    };
    const Case cases[] = {
        {GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING},
        {GENERIC_WRITE, 0, OPEN_EXISTING},
        {GENERIC_WRITE, 0, OPEN_ALWAYS},
        {GENERIC_WRITE, 0, CREATE_ALWAYS},
        {GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS},
        {GENERIC_WRITE, 0, TRUNCATE_EXISTING},
    };
    for (const std::string &target : {fifo, socketPath}) {
        SCOPED_TRACE(target);
        ChildProcess child([&] {
            ::alarm(5);
            int refused = 0;
            for (const Case &c : cases) {
                HANDLE file = Open(target, c.access, c.share, c.disposition);
                // Both the failure and its exact code are needed for a case to count, so a refusal
                // for another reason fails the test.
                if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_CANT_ACCESS_FILE)
                    ++refused;
                else if (file != INVALID_HANDLE_VALUE)
                    CloseHandle(file);
            }
            ::alarm(0);
            // Exit code 0 means that all six cases were refused. If the alarm kills the child
            // instead, it does not exit normally and Wait returns -1.
            return refused == static_cast<int>(std::size(cases)) ? 0 : 1;
        });
        EXPECT_EQ(child.Wait(), 0) << "-1: an open waited until the alarm";
    }
    ::close(listener);
    // lstat looks at the name itself without opening it. The FIFO must still be one, so the
    // creating dispositions did not replace it with a regular file.
    struct stat status;
    ASSERT_EQ(::lstat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

// A device opens as on Windows, where the null device takes a save: there is nothing to empty.
TEST_F(FileTest, ACharacterDeviceOpensForAnyDisposition) {
    for (DWORD disposition : {OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS, TRUNCATE_EXISTING}) {
        HANDLE file = Open("/dev/null", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, disposition);
        // The dispositions that empty a file must skip that step here or let it pass, or the open
        // would fail for the device.
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << disposition << ": " << GetLastError();
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(file, "text", 4, &written, nullptr));
        EXPECT_EQ(written, 4u);
        CloseHandle(file);
    }
}

// Windows resolves "." and ".." in the text of a path before it asks the file system, so "x/../f" is
// f whether or not x exists, is a file, or is a link to somewhere else; every path call does the same.
TEST_F(FileTest, EveryPathCallResolvesDotsInTheTextFirst) {
    const std::string root = env.Root();
    ASSERT_EQ(::mkdir((root + "/elsewhere").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((root + "/elsewhere/inner").c_str(), 0755), 0);
    // The link leads two levels down. Climbing from its target would end in elsewhere, while
    // climbing in the text ends in the root, so the two ways give different files.
    ASSERT_EQ(::symlink((root + "/elsewhere/inner").c_str(), (root + "/link").c_str()), 0);

    // The folder named missing is never made. The open succeeds only if "missing/.." is dropped
    // from the text before the file system sees it.
    HANDLE file = Open(root + "/missing/../f.xml", GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(file);
    EXPECT_TRUE(FileExists(root + "/f.xml"));
    EXPECT_FALSE(FileExists(root + "/missing"));

    // Here the part before ".." is a regular file, which the kernel would refuse to walk through.
    EXPECT_EQ(GetFileAttributesA((root + "/f.xml/../f.xml").c_str()),
              static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(PathFileExistsA((root + "/missing/./../f.xml").c_str()));
    EXPECT_TRUE(PathIsDirectoryA((root + "/missing/..").c_str()));
    EXPECT_TRUE(PathIsDirectoryA((root + "/f.xml/..").c_str()));

    // Through the link, the kernel would climb from the link's target; the text climbs from the link.
    file = Open(root + "/link/../g.xml", GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(file);
    EXPECT_TRUE(FileExists(root + "/g.xml"));
    // This is where the file would have landed had the link been followed first.
    EXPECT_FALSE(FileExists(root + "/elsewhere/g.xml"));

    EXPECT_TRUE(CreateDirectoryA((root + "/missing/../made").c_str(), nullptr)) << GetLastError();
    EXPECT_TRUE(PathIsDirectoryA((root + "/made").c_str()));
    // Both names have to be resolved. The target "made/./x/../moved.xml" becomes "made/moved.xml",
    // so it needs no folder x.
    EXPECT_TRUE(MoveFileExA((root + "/missing/../f.xml").c_str(), (root + "/made/./x/../moved.xml").c_str(),
                            MOVEFILE_REPLACE_EXISTING));
    EXPECT_TRUE(FileExists(root + "/made/moved.xml"));
    EXPECT_TRUE(DeleteFileA((root + "/missing/../made/moved.xml").c_str())) << GetLastError();
    EXPECT_FALSE(FileExists(root + "/made/moved.xml"));
    // None of the calls may have made the folders that their paths only mention.
    EXPECT_FALSE(FileExists(root + "/missing"));
    EXPECT_FALSE(FileExists(root + "/made/x"));
}

TEST_F(FileTest, ReadsAndSeeksThroughTheHandle) {
    WriteWholeFile(path, "0123456789");
    HANDLE file = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Skipping 4 of the 10 bytes leaves "456789" for the read, which asks for 32 and gets 6.
    EXPECT_EQ(SetFilePointer(file, 4, nullptr, FILE_BEGIN), 4u);
    char buffer[32] = {};
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "456789");
    // At the end a read succeeds with nothing.
    EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(read, 0u);
    // Two back from the end of 10 is 8. The next seek would go to 8 - 20 = -12, before the start
    // of the file, and is refused.
    EXPECT_EQ(SetFilePointer(file, -2, nullptr, FILE_END), 8u);
    EXPECT_EQ(SetFilePointer(file, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    // Writing through a handle opened for reading is refused.
    DWORD written = 1;
    // written starts at 1, so the check for 0 shows that the failed call resets the count.
    EXPECT_FALSE(WriteFile(file, "x", 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(CloseHandle(file));

    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // A null handle is refused as well. The failure shows as INVALID_FILE_SIZE, since 0 is a valid
    // size.
    EXPECT_EQ(GetFileSize(nullptr, nullptr), INVALID_FILE_SIZE);
}

TEST_F(FileTest, AShortWriteIsReportedAsAFailure) {
    // Runs in a child because the size limit and the signal setting apply to the whole process and
    // would carry over into the tests that follow. Each step has its own exit code, so a failure
    // tells where it happened.
    ChildProcess child([this] {
        // Going over the limit raises this signal, which ends the process by default. When it is
        // ignored, the write fails with an error instead.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1000, 1000};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 10;
        HANDLE file = Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
        if (file == INVALID_HANDLE_VALUE)
            return 11;
        std::string data(4000, 'x');
        DWORD written = 0;
        BOOL result = WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
        // Read before CloseHandle, which may set an error of its own.
        DWORD error = GetLastError();
        CloseHandle(file);
        if (result)
            return 12;
        if (error != static_cast<DWORD>(ERROR_HANDLE_DISK_FULL))
            return 13;
        // Of the 4000 bytes only the first 1000 fit under the limit. The call must fail, yet still
        // report the 1000 that reached the file.
        return written == 1000 ? 0 : 14;
    });
    EXPECT_EQ(child.Wait(), 0);
    // The partial content stays on disk, so a caller cannot take a failed write to have left the
    // file as it was.
    EXPECT_EQ(ReadWholeFile(path).size(), 1000u);
}

TEST_F(FileTest, FoldersAndRenames) {
    std::string folder = env.Root() + "/a";
    EXPECT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryA(folder.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Only the last folder of a path is created. As b is absent, c cannot be made.
    EXPECT_FALSE(CreateDirectoryA((env.Root() + "/b/c").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesA(folder.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));

    WriteWholeFile(path, "new");
    std::string target = folder + "/table.xml";
    WriteWholeFile(target, "old");
    // Without the replace flag an existing target stops the move, and both files stay in place for
    // the second attempt.
    EXPECT_FALSE(MoveFileExA(path.c_str(), target.c_str(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(
        MoveFileExA(path.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(ReadWholeFile(target), "new");
    // The source name is gone after the move, so this was a rename and not a copy.
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA(target.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileA(target.c_str()));
    EXPECT_FALSE(DeleteFileA(target.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FileTest, DescriptorsDoNotLeakIntoChildPrograms) {
    WriteWholeFile(path, "x");
    HANDLE file = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    // The handle must stay open until the command has run, or there would be no descriptor to
    // inherit.
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // An executed program inherits no descriptor of ours: its open of the file is its own.
    std::string command =
        "exec 2>/dev/null; for fd in /proc/self/fd/*; do readlink \"$fd\"; done | grep -cF '" + path + "'";
    // The command lists the targets of the open descriptors it sees and counts those that contain
    // the path. The path is matched as fixed text, so its dots stand for themselves.
    FILE *pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char count[16] = {};
    (void)!std::fgets(count, sizeof count, pipe);
    ::pclose(pipe);
    // grep prints its count even when nothing matches, so "0" also shows that the command ran to
    // its end.
    EXPECT_EQ(std::string(count), "0\n");
    CloseHandle(file);
}

} // namespace

TEST_F(FileTest, TheFinalPathOfAHandleResolvesLinks) {
    WriteWholeFile(path, "table");
    const std::string link = env.Root() + "/link.xml";
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    char real[PATH_MAX] = {};
    // The test folder may itself lie behind a link, so the expected text is the fully resolved
    // path and not the one the test built.
    ASSERT_NE(::realpath(path.c_str(), real), nullptr);
    const std::string expected = real;

    // Opened through the link, while the expected answer names the file that the link points to.
    HANDLE file = Open(link, GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
    // Too small a buffer: the size needed, the terminator included.
    char small[4] = "xyz";
    // The result has two meanings. If the buffer is too small it is the size needed with the
    // terminator, and on success it is the length without it. A caller can therefore tell failure
    // by a result that is not below its buffer size.
    EXPECT_EQ(GetFinalPathNameByHandleA(file, small, sizeof small, flags), expected.size() + 1);
    // A buffer that is too small is left untouched, not filled with part of the path.
    EXPECT_STREQ(small, "xyz");
    std::string buffer(expected.size() + 1, 'x');
    EXPECT_EQ(GetFinalPathNameByHandleA(file, buffer.data(), static_cast<DWORD>(buffer.size()), flags),
              expected.size());
    // The buffer is one longer than the path and was filled with x, so comparing it as a C string
    // also proves that the terminator was written.
    EXPECT_EQ(buffer.c_str(), expected);

    // A file removed while open has no path any more.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    // The handle is still open and valid. Only the name is gone, which is why the error is
    // ERROR_FILE_NOT_FOUND and not ERROR_INVALID_HANDLE.
    EXPECT_EQ(GetFinalPathNameByHandleA(file, buffer.data(), static_cast<DWORD>(buffer.size()), flags), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    CloseHandle(file);
    // The buffer size of 1 is also too small, but the bad handle decides: the result is 0 and not
    // a size needed.
    EXPECT_EQ(GetFinalPathNameByHandleA(INVALID_HANDLE_VALUE, buffer.data(), 1, flags), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}
