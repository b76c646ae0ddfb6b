// What the stand-ins of WinApi.h share among themselves and nobody else uses: the errno to Win32
// error mapping and the text conversions the registry files need.
#pragma once

#include "platform/WinApi.h"

#include <string>
#include <string_view>

namespace nolkrilm::platform {

// Win32 errors are 16-bit codes; an errno without a Win32 counterpart travels as this flag plus the
// errno (bit 29 marks application-defined codes), so its C-library text is not lost.
constexpr DWORD kErrnoCodeFlag = 0x20000000;

// The Win32 code for errno. path, when given, is the name the failed call was about: it tells
// ERROR_FILE_NOT_FOUND (the folder exists) from ERROR_PATH_NOT_FOUND (a folder of the path is missing).
DWORD ErrorFromErrno(int error, const char *path = nullptr);
// SetLastError(ErrorFromErrno(error, path)); returns the code.
DWORD SetLastErrorFromErrno(int error, const char *path = nullptr);

// The folder part of a path, for telling a missing file from a missing folder and for flushing a
// folder entry: "a/b" -> "a", "/b" -> "/", "b" -> ".", trailing separators of the path ignored.
std::string FolderOf(const char *path);

// The descriptor that a file handle owns; -1 with ERROR_INVALID_HANDLE set for anything else.
int DescriptorOf(HANDLE handle);

// The path with "." and ".." resolved in its text, before the file system is asked, as Windows does:
// "a/./b" -> "a/b", "a/../b" -> "b", "/.." -> "/", "a/.." -> ".". Repeated separators become one and
// a trailing one stays; ".." at the start of a relative path stays for the kernel to take from the
// working folder. Every call of the stand-in that takes a path uses this form, so "x/../f" never asks
// for a folder x.
std::string ResolvedPath(const char *path);

// Windows-1252 bytes to UTF-16 and back; a character that 1252 lacks (a surrogate pair counting as
// one) becomes '?'.
std::u16string Cp1252ToUtf16(std::string_view text);
std::string Utf16ToCp1252(std::u16string_view text);
// UTF-8 to UTF-16 and back. A byte that does not start a valid UTF-8 sequence is read as the
// Windows-1252 character it would be, so text saved by an editor in that code page survives; a lone
// surrogate is written as U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

} // namespace nolkrilm::platform
