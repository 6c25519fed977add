// Security blocks on Windows: the block carries the entry's own security descriptor in
// self-relative form (owner, group and the discretionary ACL with its protection bit) under
// the stream header of platform/ext_block.h. The system ACL (auditing) is left out: reading it
// needs a privilege that a copy should not ask for. Windows has no permission or set-id bits
// and no default ACL beside the inheritable entries of the DACL, so those parts stay kNone.
#include <windows.h>
// clang-format off
#include <aclapi.h>
// clang-format on

#include <mutex>

#include "platform/ext_data.h"
#include "platform/win32/win_util.h"

namespace tvc::platform {
namespace {

constexpr SECURITY_INFORMATION kCaptured =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

ExtPartResult Failed(DWORD err) {
  return {ClassifyExtError(static_cast<int>(err)), static_cast<int>(err)};
}
ExtPartResult Applied() {
  return {ExtOutcome::kApplied, 0};
}

// A security descriptor returned by GetSecurityInfo, freed with LocalFree.
struct LocalSd {
  PSECURITY_DESCRIPTOR sd = nullptr;
  ~LocalSd() {
    if (sd) ::LocalFree(sd);
  }
};

Status Capture(HANDLE h, std::string* block) {
  block->clear();
  LocalSd got;
  DWORD err =
      ::GetSecurityInfo(h, SE_FILE_OBJECT, kCaptured, nullptr, nullptr, nullptr, nullptr, &got.sd);
  if (err != ERROR_SUCCESS) return Status::Error(static_cast<int>(err), "GetSecurityInfo");
  // GetSecurityInfo answers in self-relative form: the descriptor is one run of bytes.
  DWORD size = ::GetSecurityDescriptorLength(got.sd);
  ExtStreamHeader header;
  header.streamId = EXTBLOCK_SECURITY;
  header.attributes = EXTBLOCK_ATTR_SECURITY;
  header.size = size;
  AppendExtHeader(header, block);
  block->append(static_cast<const char*>(got.sd), size);
  return Status::Ok();
}

// The descriptor inside a security block, or null when the block is not one.
PSECURITY_DESCRIPTOR DescriptorOf(std::string_view block) {
  ExtStreamHeader header;
  std::string_view name, payload;
  if (!SplitExtBlock(block, &header, &name, &payload) || header.streamId != EXTBLOCK_SECURITY ||
      !name.empty() || payload.empty())
    return nullptr;
  auto sd = reinterpret_cast<PSECURITY_DESCRIPTOR>(const_cast<char*>(payload.data()));
  if (!::IsValidSecurityDescriptor(sd) || ::GetSecurityDescriptorLength(sd) != payload.size())
    return nullptr;
  return sd;
}

// Giving an entry an owner other than oneself needs the restore privilege; a backup operator
// or an administrator holds it but has to switch it on. Tried once per process; without it
// the owner is refused and reported as not permitted.
void EnableRestorePrivilege() {
  static std::once_flag once;
  std::call_once(once, [] {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return;
    TOKEN_PRIVILEGES tp{};
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (::LookupPrivilegeValueW(nullptr, L"SeRestorePrivilege", &tp.Privileges[0].Luid))
      ::AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr);
    ::CloseHandle(token);
  });
}

// Sets one part and reads it back: a volume that accepts and drops it reads as kIgnored.
ExtPartResult SetSid(HANDLE h, SECURITY_INFORMATION which, PSID want) {
  if (want == nullptr) return {};
  DWORD err = ::SetSecurityInfo(
      h, SE_FILE_OBJECT, which, which == OWNER_SECURITY_INFORMATION ? want : nullptr,
      which == GROUP_SECURITY_INFORMATION ? want : nullptr, nullptr, nullptr);
  if (err != ERROR_SUCCESS) return Failed(err);
  LocalSd now;
  PSID got = nullptr;
  err = ::GetSecurityInfo(
      h, SE_FILE_OBJECT, which, which == OWNER_SECURITY_INFORMATION ? &got : nullptr,
      which == GROUP_SECURITY_INFORMATION ? &got : nullptr, nullptr, nullptr, &now.sd);
  if (err != ERROR_SUCCESS) return Failed(err);
  if (got == nullptr || !::EqualSid(got, want)) return {ExtOutcome::kIgnored, 0};
  return Applied();
}

ExtPartResult SetDacl(HANDLE h, PSECURITY_DESCRIPTOR sd) {
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (!::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) || !present) return {};
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(sd, &control, &revision);
  // Protected: the source did not inherit from its parent, so neither does the copy.
  SECURITY_INFORMATION which =
      DACL_SECURITY_INFORMATION |
      ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                     : UNPROTECTED_DACL_SECURITY_INFORMATION);
  DWORD err = ::SetSecurityInfo(h, SE_FILE_OBJECT, which, nullptr, nullptr, dacl, nullptr);
  return err == ERROR_SUCCESS ? Applied() : Failed(err);
}

// The handles the writer holds are opened for data, not for WRITE_DAC and WRITE_OWNER: a
// second handle to the same entry with those rights, or the given one when that fails.
win32::UniqueHandle WithSecurityRights(HANDLE h) {
  return win32::UniqueHandle(::ReOpenFile(h, READ_CONTROL | WRITE_DAC | WRITE_OWNER,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          FILE_FLAG_BACKUP_SEMANTICS));
}

Status Apply(HANDLE given, std::string_view block, const SecurityApplyPlan& plan, bool daclToo,
             SecurityApplyResult* result) {
  *result = SecurityApplyResult();
  PSECURITY_DESCRIPTOR sd = DescriptorOf(block);
  if (sd == nullptr)
    return Status::Error(static_cast<int>(ERROR_INVALID_SECURITY_DESCR),
                         "malformed security block");
  win32::UniqueHandle reopened = WithSecurityRights(given);
  HANDLE h = reopened.valid() ? reopened.get() : given;
  PSID owner = nullptr, group = nullptr;
  BOOL defaulted = FALSE;
  ::GetSecurityDescriptorOwner(sd, &owner, &defaulted);
  ::GetSecurityDescriptorGroup(sd, &group, &defaulted);
  if (plan.owner) {
    EnableRestorePrivilege();
    result->owner = SetSid(h, OWNER_SECURITY_INFORMATION, owner);
    result->group = SetSid(h, GROUP_SECURITY_INFORMATION, group);
  }
  if (plan.acl && daclToo) result->acl = SetDacl(h, sd);
  return Status::Ok();
}

win32::UniqueHandle OpenLink(const std::string& path, DWORD access, Status* st) {
  auto sys = win32::SystemPath(path);
  if (!sys.ok()) {
    *st = sys.status();
    return {};
  }
  win32::UniqueHandle h(::CreateFileW(
      sys->c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) *st = win32::LastErrorStatus("CreateFile", path);
  return h;
}

}  // namespace

Status CaptureSecurityBlock(NativeHandle handle, std::string* block) {
  return Capture(win32::H(handle), block);
}

Status CaptureLinkSecurityBlock(const std::string& path, std::string* block) {
  block->clear();
  Status st = Status::Ok();
  win32::UniqueHandle h = OpenLink(path, READ_CONTROL, &st);
  if (!h.valid()) return st;
  return Capture(h.get(), block);
}

Status ApplySecurityBlock(NativeHandle handle, std::string_view block,
                          const SecurityApplyPlan& plan, SecurityApplyResult* result) {
  return Apply(win32::H(handle), block, plan, /*daclToo=*/true, result);
}

Status ApplyLinkSecurityBlock(const std::string& path, std::string_view block,
                              const SecurityApplyPlan& plan, SecurityApplyResult* result) {
  *result = SecurityApplyResult();
  Status st = Status::Ok();
  win32::UniqueHandle h = OpenLink(path, READ_CONTROL | WRITE_OWNER, &st);
  if (!h.valid()) return st;
  return Apply(h.get(), block, plan, /*daclToo=*/false, result);
}

// A Windows security block tells no ids or mode; it holds an access list when its DACL does.
// Inheritable entries are the default ACL's counterpart for a directory.
bool SummariseSecurityBlock(std::string_view block, ExtBlockSummary* summary) {
  if (block.empty()) return true;
  PSECURITY_DESCRIPTOR sd = DescriptorOf(block);
  if (sd == nullptr) return false;
  summary->security = true;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) && present && dacl) {
    summary->accessAcl = dacl->AceCount > 0;
    for (WORD i = 0; i < dacl->AceCount; ++i) {
      void* ace = nullptr;
      if (::GetAce(dacl, i, &ace) &&
          (static_cast<ACE_HEADER*>(ace)->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)))
        summary->defaultAcl = true;
    }
  }
  return true;
}

}  // namespace tvc::platform
