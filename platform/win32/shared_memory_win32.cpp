// Named shared memory as a paging-file-backed file mapping in the session's namespace, open to
// the current user only.
#include <aclapi.h>
#include <sddl.h>

#include <memory>

#include "platform/shared_memory.h"
#include "platform/win32/win_util.h"

namespace tvc::platform {
namespace {

struct LocalDeleter {
  void operator()(void* p) const { ::LocalFree(p); }
};

// Whether the existing mapping `h` belongs to this process's user.
bool OwnedByUser(HANDLE h, const std::wstring& sid) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetSecurityInfo(h, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &sd) != ERROR_SUCCESS)
    return false;
  std::unique_ptr<void, LocalDeleter> keep(sd);
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(owner, &text)) return false;
  bool same = sid == text;
  ::LocalFree(text);
  return same;
}

}  // namespace

Status SharedMemory::Open(const std::string& name, size_t size) {
  Close();
  std::wstring wname;
  if (name.size() < 2 || name[0] != '/' || name.find_first_of("/\\", 1) != std::string::npos ||
      !win32::Widen(name.substr(1), &wname))
    return Status::Error(ERROR_INVALID_NAME, "CreateFileMapping " + name);
  std::wstring sid = win32::UserSidString();
  if (sid.empty()) return win32::LastErrorStatus("OpenProcessToken", name);
  // Full access for this user alone; nobody else can open, let alone steer, the table.
  PSECURITY_DESCRIPTOR sd = nullptr;
  std::wstring sddl = L"O:" + sid + L"D:P(A;;GA;;;" + sid + L")";
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                              nullptr))
    return win32::LastErrorStatus("ConvertStringSecurityDescriptor", name);
  std::unique_ptr<void, LocalDeleter> keepSd(sd);
  SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
  auto high = static_cast<DWORD>(static_cast<uint64_t>(size) >> 32);
  auto low = static_cast<DWORD>(size);
  win32::UniqueHandle h(::CreateFileMappingW(INVALID_HANDLE_VALUE, &sa, PAGE_READWRITE, high, low,
                                             (L"Local\\" + wname).c_str()));
  if (!h.valid()) return win32::LastErrorStatus("CreateFileMapping", name);
  // Another user of this session could have created the name first; its content would steer
  // this process, so such a block is not used.
  if (::GetLastError() == ERROR_ALREADY_EXISTS && !OwnedByUser(h.get(), sid))
    return Status::Error(ERROR_ACCESS_DENIED, "CreateFileMapping " + name);
  void* p = ::MapViewOfFile(h.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size);
  if (p == nullptr) return win32::LastErrorStatus("MapViewOfFile", name);
  // The handle stays open while mapped: the system forgets the name with the last handle,
  // even while views remain, and other instances must still find the table.
  data_ = p;
  size_ = size;
  handle_ = win32::HandleOf(h.Release());
  return Status::Ok();
}

void SharedMemory::Close() {
  if (data_) ::UnmapViewOfFile(data_);
  if (handle_ != kInvalidHandle) ::CloseHandle(win32::H(handle_));
  data_ = nullptr;
  size_ = 0;
  handle_ = kInvalidHandle;
}

Status SharedMemory::Remove(const std::string& /*name*/) {
  // A mapping has no name of its own beyond its users: it vanishes with the last handle.
  return Status::Ok();
}

std::string PerUserSharedName(const std::string& base) {
  return "/" + base + "." + win32::Narrow(win32::UserSidString());
}

}  // namespace tvc::platform
