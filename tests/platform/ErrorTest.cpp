/*
 * Checks how errors are numbered, kept for each thread and turned into text. MessageFor wraps the
 * allocate, copy and free steps of FormatMessageA, and the tests compare its text with the C
 * library's or with a fixed sentence. Some codes are passed in directly, while others come from a
 * CreateFileA call that is made to fail.
 */
#include "platform/Win32.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// The text FormatMessageA gives for a code, asked for as the engine asks; false when it has none.
bool MessageFor(DWORD code, std::string &text) {
    // Starts as null so that the failure branch can show that no buffer was handed out.
    LPSTR buffer = nullptr;
    // With the allocate flag the function stores a pointer to its own buffer, so the address of
    // the pointer is passed in the place of a text buffer.
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
        code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    if (length == 0) {
        EXPECT_EQ(buffer, nullptr);
        return false;
    }
    // The text is copied before the buffer is freed. LocalFree returns null when it succeeds.
    text.assign(buffer, length);
    EXPECT_EQ(LocalFree(buffer), nullptr);
    return true;
}

TEST(ErrorTest, SystemTextsEndInCarriageReturnAndLineFeed) {
    HANDLE file = CreateFileA("/nonexistent-nolkrilm-file", GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_EQ(file, INVALID_HANDLE_VALUE);
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    std::string text;
    ASSERT_TRUE(MessageFor(GetLastError(), text));
    EXPECT_EQ(text, std::string(std::strerror(ENOENT)) + "\r\n");

    ASSERT_TRUE(MessageFor(ERROR_SHARING_VIOLATION, text));
    EXPECT_EQ(text, "The process cannot access the file because it is being used by another process.\r\n");
    for (DWORD code :
         {ERROR_ACCESS_DENIED, ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL, ERROR_ALREADY_EXISTS,
          ERROR_PATH_NOT_FOUND, ERROR_FILENAME_EXCED_RANGE, ERROR_NOT_ENOUGH_MEMORY, ERROR_MORE_DATA}) {
        ASSERT_TRUE(MessageFor(code, text)) << code;
        // More than two characters means that there is some text before the line ending.
        EXPECT_GT(text.size(), 2u);
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    }
}

TEST(ErrorTest, ACodeWithoutTextFails) {
    std::string text;
    EXPECT_FALSE(MessageFor(0x1234, text));
    EXPECT_FALSE(MessageFor(0xFFFFFFFF, text));
    EXPECT_FALSE(MessageFor(0x20000FFF, text)); // looks like a wrapped errno, but no such errno exists
    // Only the system form is offered.
    LPSTR buffer = nullptr;
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, "x", 0, 0,
                             reinterpret_cast<LPSTR>(&buffer), 0, nullptr),
              0u);
}

TEST(ErrorTest, TheLastErrorBelongsToItsThread) {
    SetLastError(ERROR_ACCESS_DENIED);
    // Starts at 1, which is not ERROR_SUCCESS, so the check fails unless the thread really read
    // its own value.
    DWORD seen = 1;
    std::thread other([&] {
        seen = GetLastError();
        SetLastError(ERROR_DISK_FULL);
    });
    // The join comes first: it makes reading seen free of a race, and it ensures the thread has
    // set its own error before this thread's is checked.
    other.join();
    EXPECT_EQ(seen, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(ErrorTest, AnErrnoWithoutAWin32CodeKeepsItsText) {
    // A file name made of a loop of links: the C library's text, not a vague general one.
    std::string text;
    char folder[] = "/tmp/nolkrilm-loop-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    std::string link = std::string(folder) + "/loop";
    // The link names itself as its target, so following it never reaches a file and the open fails
    // with ELOOP.
    ASSERT_EQ(::symlink(link.c_str(), link.c_str()), 0);
    EXPECT_EQ(CreateFileA(link.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    // Taken before the clean-up calls, so that nothing they do can replace it.
    DWORD code = GetLastError();
    ::unlink(link.c_str());
    ::rmdir(folder);
    ASSERT_TRUE(MessageFor(code, text));
    // The code has to carry the errno through to FormatMessageA, or the exact ELOOP text could not
    // come back.
    EXPECT_EQ(text, std::string(std::strerror(ELOOP)) + "\r\n");
}

} // namespace
