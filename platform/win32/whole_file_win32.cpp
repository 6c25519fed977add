// Whole-file reads, and replacement of a file through a flushed temporary file and a rename.
#include <aclapi.h>

#include "platform/fs.h"
#include "platform/random.h"
#include "platform/whole_file.h"
#include "platform/win32/file_util_win32.h"

namespace tvc::platform {

// Reads to end of file in 64 KiB pieces and fails with ERROR_FILE_TOO_LARGE as soon as the total
// would exceed maxBytes, which also bounds a file that grows while read; an empty file gives an
// empty string.
Result<std::string> ReadWholeFile(const std::string& path, size_t maxBytes) {
  auto sys = win32::SystemPath(path);
  if (!sys.ok()) return Status::Error(sys.status().code(), "open " + path);
  win32::UniqueHandle h(::CreateFileW(sys->c_str(), GENERIC_READ, win32::kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!h.valid()) return win32::LastErrorStatus("open", path);
  // FILE_TYPE_DISK covers files on disk; pipes and character devices are refused.
  if (::GetFileType(h.get()) != FILE_TYPE_DISK)
    return Status::Error(ERROR_INVALID_PARAMETER, "not a regular file: " + path);
  std::string data;
  char buf[64 * 1024];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(h.get(), buf, sizeof buf, &n, nullptr))
      return win32::LastErrorStatus("read", path);
    if (n == 0) return data;
    if (data.size() + n > maxBytes) return Status::Error(ERROR_FILE_TOO_LARGE, path);
    data.append(buf, n);
  }
}

namespace {

// Only a protected DACL is copied; an unprotected one is left for the new file to inherit from its
// folder. Any failure, a missing source file included, leaves the new file its default access.
void CopyProtectedDacl(const std::wstring& from, HANDLE to) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetNamedSecurityInfoW(from.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
    return;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (::GetSecurityDescriptorControl(sd, &control, &revision) && (control & SE_DACL_PROTECTED))
    (void)::SetSecurityInfo(to, SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, dacl, nullptr);
  ::LocalFree(sd);
}

}  // namespace

Status WriteFileAtomic(const std::string& path, std::string_view data, uint32_t /*newMode*/) {
  unsigned char rnd[8] = {};
  (void)SystemRandomBytes(rnd, sizeof rnd);
  char suffix[32];
  // 8 random bytes give 16 hex digits, making a clash with an existing name unlikely; CREATE_NEW
  // below fails rather than reuse one.
  snprintf(suffix, sizeof suffix, ".tmp%02x%02x%02x%02x%02x%02x%02x%02x", rnd[0], rnd[1], rnd[2],
           rnd[3], rnd[4], rnd[5], rnd[6], rnd[7]);
  std::string tmp = path + suffix;
  auto sysTmp = win32::SystemPath(tmp);
  auto sysPath = win32::SystemPath(path);
  if (!sysTmp.ok() || !sysPath.ok()) return Status::Error(ERROR_NO_UNICODE_TRANSLATION, path);
  // The replaced file keeps its attributes (read-only, hidden) on the new content.
  DWORD oldAttrs = ::GetFileAttributesW(sysPath->c_str());
  // WRITE_DAC lets CopyProtectedDacl set the access list through this handle; share mode 0 keeps
  // others from opening the temporary file meanwhile.
  win32::UniqueHandle h(::CreateFileW(sysTmp->c_str(), GENERIC_WRITE | WRITE_DAC, 0, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return win32::LastErrorStatus("open", tmp);
  // A protected access list (a file made owner-only) goes with the content; an inherited one
  // comes from the folder anyway.
  CopyProtectedDacl(sysPath.value(), h.get());
  // The error is captured first, then the handle is closed so the temporary file, opened without
  // delete sharing, can be deleted.
  auto fail = [&](const char* what) {
    Status s = win32::LastErrorStatus(what, path);
    h.Reset();
    ::DeleteFileW(sysTmp->c_str());
    return s;
  };
  if (win32::WriteFull(h.get(), data.data(), data.size(), 0) < 0) return fail("write");
  // The content reaches the device before the rename, so the name is not switched to data still
  // held only in the cache.
  if (!::FlushFileBuffers(h.get())) return fail("FlushFileBuffers");
  // Closed before MoveFileExW, which cannot rename a file still open without share rights.
  h.Reset();
  if (oldAttrs != INVALID_FILE_ATTRIBUTES && (oldAttrs & FILE_ATTRIBUTE_READONLY)) {
    // A read-only file cannot be replaced by a rename; the attribute returns afterwards.
    (void)::SetFileAttributesW(sysPath->c_str(),
                               oldAttrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  if (!::MoveFileExW(sysTmp->c_str(), sysPath->c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Status s = win32::LastErrorStatus("rename", path);
    ::DeleteFileW(sysTmp->c_str());
    // After a failed rename the target gets its old attributes back, undoing the cleared read-only
    // flag.
    if (oldAttrs != INVALID_FILE_ATTRIBUTES) (void)::SetFileAttributesW(sysPath->c_str(), oldAttrs);
    return s;
  }
  // The renamed file carries the temporary's attributes, so the old ones (read-only, hidden and
  // others) are set again; FILE_ATTRIBUTE_NORMAL alone needs no call.
  if (oldAttrs != INVALID_FILE_ATTRIBUTES && oldAttrs != FILE_ATTRIBUTE_NORMAL)
    (void)::SetFileAttributesW(sysPath->c_str(), oldAttrs);
  return Status::Ok();
}

}  // namespace tvc::platform
