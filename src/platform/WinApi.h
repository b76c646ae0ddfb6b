// The subset of the Windows API that the engine calls, for hosts that are not Windows.
// Names, argument orders and results follow the Windows calls; what stands in for each is
// documented at its declaration. Nothing here is used on Windows itself.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- basic types
typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef unsigned int UINT;
typedef int32_t HRESULT;
typedef char CHAR;
typedef char16_t WCHAR;
typedef char *LPSTR;
typedef const char *LPCSTR;
typedef WCHAR *LPWSTR;
typedef const WCHAR *LPCWSTR;
typedef void *LPVOID;
typedef const void *LPCVOID;
typedef DWORD *LPDWORD;
typedef BYTE *LPBYTE;
typedef LONG *PLONG;
typedef void *HANDLE;
typedef void *HWND;
typedef void *HLOCAL;
typedef void *HMODULE;
typedef HMODULE HINSTANCE;
typedef BOOL *LPBOOL;
typedef DWORD REGSAM;
typedef LONG LSTATUS;

struct HKEY__;
typedef HKEY__ *HKEY;
typedef HKEY *PHKEY;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define MAX_PATH 260

// ---------------------------------------------------------------- HRESULT
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFL)
#define E_ACCESSDENIED ((HRESULT)0x80070005L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define REGDB_E_READREGDB ((HRESULT)0x80040150L)
#define REGDB_E_WRITEREGDB ((HRESULT)0x80040151L)
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3L)
#define CO_E_DLLNOTFOUND ((HRESULT)0x800401F8L)
#define CO_E_ERRORINDLL ((HRESULT)0x800401F9L)
#define FACILITY_WIN32 7
#define HRESULT_FROM_WIN32(x)                                                                                \
    ((HRESULT)(x) <= 0 ? ((HRESULT)(x)) : ((HRESULT)(((x)&0x0000FFFF) | (FACILITY_WIN32 << 16) | 0x80000000)))

// ---------------------------------------------------------------- Win32 error codes
#define ERROR_SUCCESS 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_NOT_SAME_DEVICE 17L
#define ERROR_WRITE_PROTECT 19L
#define ERROR_WRITE_FAULT 29L
#define ERROR_READ_FAULT 30L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_LOCK_VIOLATION 33L
#define ERROR_HANDLE_EOF 38L
#define ERROR_HANDLE_DISK_FULL 39L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_DISK_FULL 112L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_BAD_PATHNAME 161L
#define ERROR_BUSY 170L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_MORE_DATA 234L
#define ERROR_BUFFER_OVERFLOW 111L
#define ERROR_UNABLE_TO_REMOVE_REPLACED 1175L
#define ERROR_UNABLE_TO_MOVE_REPLACEMENT 1176L
#define ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 1177L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_MR_MID_NOT_FOUND 317L
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#define ERROR_BADDB 1009L
#define ERROR_BADKEY 1010L
#define ERROR_CANTOPEN 1011L
#define ERROR_CANTREAD 1012L
#define ERROR_CANTWRITE 1013L
#define ERROR_KEY_DELETED 1018L
#define ERROR_DIRECTORY 267L
#define ERROR_CANT_ACCESS_FILE 1920L
#define ERROR_CANT_RESOLVE_FILENAME 1921L

// The calling thread's last error. On this platform each thread keeps its own value; calls that fail
// set it from errno (see WinError.cpp for the mapping), calls that succeed leave it alone unless
// the Windows call they stand for documents otherwise.
DWORD GetLastError();
void SetLastError(DWORD error);

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define LANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))

// Only FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER [| IGNORE_INSERTS] is supported:
// *(LPSTR*)buffer receives a LocalAlloc'ed text, the C library's text for the error followed by
// "\r\n". Returns its length, or 0 (failure) for an error that has no text.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     void *arguments);
HLOCAL LocalAlloc(UINT flags, size_t bytes);
HLOCAL LocalFree(HLOCAL memory);
#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

// ---------------------------------------------------------------- files
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_WRITE_THROUGH 0x00000008

#define FILE_NAME_NORMALIZED 0x0
#define VOLUME_NAME_DOS 0x0

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

typedef struct _OVERLAPPED OVERLAPPED, *LPOVERLAPPED; // never used: overlapped I/O is not offered

// A HANDLE is a heap object that owns a descriptor (opened close-on-exec). Share modes are held with
// flock on the open descriptor, across processes and within one: an open that shares reading and
// either shares writing or does not write takes a shared lock, any other an exclusive one, so an open
// that shares nothing conflicts with every other open; the locks are non-blocking and a conflict fails with
// ERROR_SHARING_VIOLATION. CREATE_ALWAYS empties an existing file only once the lock is held, and a file that
// a failed open created is removed again. OPEN_ALWAYS and CREATE_ALWAYS on an existing file succeed with
// ERROR_ALREADY_EXISTS as the last error. A folder cannot be opened (ERROR_ACCESS_DENIED). The open
// never waits: what is neither a file nor a character device (a FIFO, a socket, a block device) is
// refused with ERROR_CANT_ACCESS_FILE.
// Every call here that takes a path resolves "." and ".." in its text first, as Windows does.
// WriteFile writes everything or fails with the reason of the short write.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod);
BOOL FlushFileBuffers(HANDLE file);
BOOL CloseHandle(HANDLE object);
BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES security);
BOOL DeleteFileA(LPCSTR fileName);
// Renames within one file system; with MOVEFILE_REPLACE_EXISTING an existing target is replaced
// atomically, and with MOVEFILE_WRITE_THROUGH the folder entry is flushed before the call returns.
BOOL MoveFileExA(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags);
// The absolute path of the file that the handle has open, every symbolic link resolved. Returns its
// length without the terminator, or, when size cannot hold it, the size needed with the terminator;
// 0 with the last error set on failure. Only FILE_NAME_NORMALIZED | VOLUME_NAME_DOS is offered.
DWORD GetFinalPathNameByHandleA(HANDLE file, LPSTR path, DWORD size, DWORD flags);
DWORD GetFileAttributesA(LPCSTR fileName);
DWORD GetCurrentProcessId();

// What a handle has open: FILE_TYPE_DISK for a regular file, FILE_TYPE_CHAR for a character device,
// FILE_TYPE_PIPE for a FIFO or a socket, FILE_TYPE_UNKNOWN (last error ERROR_SUCCESS) for anything
// else; FILE_TYPE_UNKNOWN with ERROR_INVALID_HANDLE for a handle that is not a file.
#define FILE_TYPE_UNKNOWN 0x0000
#define FILE_TYPE_DISK 0x0001
#define FILE_TYPE_CHAR 0x0002
#define FILE_TYPE_PIPE 0x0003
DWORD GetFileType(HANDLE file);

typedef struct _FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME, *LPFILETIME;

typedef struct _BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
} BY_HANDLE_FILE_INFORMATION, *LPBY_HANDLE_FILE_INFORMATION;

// The open file's facts. The attributes are those GetFileAttributesA gives; the creation time is the
// time of the last status change (the system keeps no other); the volume is the device number and the
// index the inode number, so two handles of one file give the same pair; nNumberOfLinks counts its names.
BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);

// Makes the file pointer's position the end of the file, cutting or extending it (with zero bytes).
BOOL SetEndOfFile(HANDLE file);

#define REPLACEFILE_WRITE_THROUGH 0x00000001
#define REPLACEFILE_IGNORE_MERGE_ERRORS 0x00000002
#define REPLACEFILE_IGNORE_ACL_ERRORS 0x00000004

// Puts the file replacementFileName in the place of replacedFileName in one step (a rename within
// the folder's file system), after giving the replacement what describes the replaced file: its
// permission bits, owner and group, and its extended attributes (its access list among them); an
// access list that the replacement has and the replaced file lacks goes. Whatever of these the process
// may not set is left as the replacement had it with REPLACEFILE_IGNORE_MERGE_ERRORS (owner, group,
// bits) and REPLACEFILE_IGNORE_ACL_ERRORS (extended attributes), and fails the call without them.
// replacedFileName must name a regular file itself, not through a link (ERROR_FILE_NOT_FOUND when
// nothing has that name, ERROR_ACCESS_DENIED for anything else), and replacementFileName a regular
// file; callers resolve links first. A backup name is not offered (ERROR_INVALID_PARAMETER), nor are
// exclude and reserved. The folder entry is flushed before the call returns. On failure the replaced
// file is unchanged and the replacement keeps its name.
BOOL ReplaceFileA(LPCSTR replacedFileName, LPCSTR replacementFileName, LPCSTR backupFileName,
                  DWORD replaceFlags, LPVOID exclude, LPVOID reserved);

// ---------------------------------------------------------------- paths
// The path separator of this platform is '/'. The path calls keep Windows' limit: a result that would
// not fit into MAX_PATH characters, the terminator included, is refused.
BOOL PathAppendA(LPSTR path, LPCSTR more);
BOOL PathRemoveFileSpecA(LPSTR path);
// The path with "." and ".." resolved, into a buffer of MAX_PATH; FALSE when it would not fit.
BOOL PathCanonicalizeA(LPSTR destination, LPCSTR path);
BOOL PathIsDirectoryA(LPCSTR path);
BOOL PathIsRelativeA(LPCSTR path);
LPSTR PathRemoveBackslashA(LPSTR path);
BOOL PathFileExistsA(LPCSTR path);
LPSTR lstrcpynA(LPSTR destination, LPCSTR source, int maxLength);

// ---------------------------------------------------------------- shell folders
#define CSIDL_APPDATA 0x001a
#define CSIDL_PROGRAM_FILES_COMMON 0x002b
#define SHGFP_TYPE_CURRENT 0

// CSIDL_PROGRAM_FILES_COMMON: $CommonProgramFiles, else <folder of the module that holds this code>/../share.
// CSIDL_APPDATA: $APPDATA, else ${XDG_DATA_HOME:-$HOME/.local/share}. No trailing separator.
// Any other folder, or a path that does not fit into MAX_PATH, fails with E_FAIL / E_INVALIDARG.
HRESULT SHGetFolderPathA(HWND owner, int folder, HANDLE token, DWORD flags, LPSTR path);

// ---------------------------------------------------------------- registry
// Keys live in text files in the registry editor's export syntax, one file per root key, in
// $NOLKRILM_REGISTRY, else ${XDG_CONFIG_HOME:-$HOME/.config}/NolkRilm/registry. A handle is a
// snapshot-free reference: every call reads the file again, and writers lock it and replace it
// atomically, so two writers never lose each other's keys. Names compare without regard to case.
// The A calls see names and string data in Windows-1252; the files hold UTF-8. A name with a line
// break cannot be written into such a file and is refused with ERROR_INVALID_PARAMETER.
#define HKEY_CLASSES_ROOT ((HKEY)(uintptr_t)0x80000000)
#define HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001)
#define HKEY_LOCAL_MACHINE ((HKEY)(uintptr_t)0x80000002)

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);
LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                        REGSAM desired, LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
// data may be null to ask only for the size; a buffer that is too small gives ERROR_MORE_DATA.
LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize);
LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE *data,
                       DWORD dataSize);
LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName);
// Deletes a key that has no subkeys (ERROR_ACCESS_DENIED otherwise, as Windows does).
LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey);
// Deletes a key with everything below it; a null subKey deletes the key's values and subkeys only.
LSTATUS RegDeleteTreeA(HKEY key, LPCSTR subKey);
// Enumerates the direct subkeys, in name order; ERROR_NO_MORE_ITEMS past the last. No class or write
// time is kept: keyClass comes back empty, and lastWriteTime (a FILETIME, 8 bytes) zero.
LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPSTR keyClass,
                      LPDWORD classSize, void *lastWriteTime);
LSTATUS RegCloseKey(HKEY key);

// ---------------------------------------------------------------- time
typedef struct _SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME, *LPSYSTEMTIME;

void GetLocalTime(LPSYSTEMTIME time);

// ---------------------------------------------------------------- code pages
// CP_ACP and CP_THREAD_ACP are Windows-1252, whatever the process locale. The wide side is UTF-16.
// A character that Windows-1252 lacks becomes "?" (and sets *usedDefaultChar); there is no best-fit
// mapping, so WC_NO_BEST_FIT_CHARS changes nothing. A lone surrogate is such a character, and a
// surrogate pair becomes one "?". CP_UTF8 is offered too; MB_ERR_INVALID_CHARS and
// WC_ERR_INVALID_CHARS make ill-formed text fail with ERROR_NO_UNICODE_TRANSLATION.
#define CP_ACP 0
#define CP_THREAD_ACP 3
#define CP_UTF8 65001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_NO_BEST_FIT_CHARS 0x00000400

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength, LPWSTR wide,
                        int wideLength);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR multiByte,
                        int multiByteLength, LPCSTR defaultChar, LPBOOL usedDefaultChar);
