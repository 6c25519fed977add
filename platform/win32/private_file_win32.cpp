// Owner-only files: a protected access list that admits the current user alone.
#include <aclapi.h>
#include <sddl.h>

#include "platform/private_file.h"
#include "platform/win32/win_util.h"

namespace tvc::platform {

Status MakeOwnerOnly(const std::string& path) {
  auto sys = win32::SystemPath(path);
  if (!sys.ok()) return Status::Error(sys.status().code(), "chmod " + path);
  if (::GetFileAttributesW(sys->c_str()) == INVALID_FILE_ATTRIBUTES)
    return win32::LastErrorStatus("chmod", path);
  std::wstring sid = win32::UserSidString();
  if (sid.empty()) return win32::LastErrorStatus("OpenProcessToken", path);
  // "P": inherited entries of the folder no longer apply; the one entry gives the user all.
  std::wstring sddl = L"D:P(A;;FA;;;" + sid + L")";
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                              nullptr))
    return win32::LastErrorStatus("ConvertStringSecurityDescriptor", path);
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
  DWORD rc = ::SetNamedSecurityInfoW(
      sys->data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      nullptr, nullptr, dacl, nullptr);
  ::LocalFree(sd);
  if (rc != ERROR_SUCCESS)
    return Status::Error(static_cast<int>(rc), "SetNamedSecurityInfo " + path);
  return Status::Ok();
}

}  // namespace tvc::platform
