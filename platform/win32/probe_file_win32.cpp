#include "platform/probe_file.h"
#include "platform/win32/win_util.h"

namespace tvc::platform {

Status CreateEmptyFile(const std::string& path) {
  auto sys = win32::SystemPath(path);
  if (!sys.ok()) return Status::Error(sys.status().code(), "open " + path);
  // CREATE_NEW: a probe must never open, and later delete, a file that somebody else owns.
  win32::UniqueHandle h(::CreateFileW(sys->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return win32::LastErrorStatus("open", path);
  return Status::Ok();
}

}  // namespace tvc::platform
