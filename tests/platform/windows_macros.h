// The macros of <windows.h> whose names a portable header could plausibly use, defined the way
// <windows.h> defines them. tests/CMakeLists.txt compiles (never runs) one translation unit
// that includes this file and then every portable header in platform/: a header that uses one
// of these names breaks the build here, on Linux, long before the Windows build would notice.
//
// The standard headers come first, as in a real Windows translation unit, where <windows.h>
// is included after them (its min/max macros would break the standard headers otherwise).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Attribute and tag names of winnt.h.
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400
#define IO_REPARSE_TAG_SYMLINK (0xA000000CL)
#define IO_REPARSE_TAG_NAME_SURROGATE 0x20000000
#define FS_CASE_SENSITIVE 0x00000001
#define FS_PERSISTENT_ACLS 0x00000008
#define DELETE (0x00010000L)
#define INFINITE 0xFFFFFFFF
#define MAX_PATH 260
// The A/W switches of the Win32 API that name file operations.
#define CreateFile CreateFileW
#define DeleteFile DeleteFileW
#define MoveFile MoveFileW
#define CopyFile CopyFileW
#define CreateDirectory CreateDirectoryW
#define RemoveDirectory RemoveDirectoryW
#define GetFileAttributes GetFileAttributesW
#define SetFileAttributes SetFileAttributesW
#define GetCurrentDirectory GetCurrentDirectoryW
#define CreateSymbolicLink CreateSymbolicLinkW
#define CreateHardLink CreateHardLinkW
#define FindFirstFile FindFirstFileW
#define GetTempPath GetTempPathW
#define CreateMutex CreateMutexW
#define CreateEvent CreateEventW
#define GetMessage GetMessageW
#define SendMessage SendMessageW
#define PostMessage PostMessageW
#define LoadString LoadStringW
#define GetObject GetObjectW
#define Yield()
// Plain words that Windows headers turn into something else.
#define interface struct
#define small char
#define near
#define far
#define IN
#define OUT
#define OPTIONAL
#define ERROR 0
#define TRUE 1
#define FALSE 0
#define CONST const
#define VOID void
#define min(a, b) (((a) < (b)) ? (a) : (b))
#define max(a, b) (((a) > (b)) ? (a) : (b))
