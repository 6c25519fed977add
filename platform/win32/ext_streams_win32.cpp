// The alternate streams of an open file on Windows, with their sizes, as the system lists
// them. Reading, writing and removing one go through the attribute calls (xattr_win32.cpp),
// which address the stream "name" of a file as its attribute "user.name".
#include "platform/ext_data.h"
#include "platform/win32/win_util.h"

namespace tvc::platform {

Status ListStreams(NativeHandle handle, std::vector<StreamInfo>* streams) {
  streams->clear();
  auto path = win32::PathOfHandle(win32::H(handle));
  if (!path.ok()) return path.status();
  WIN32_FIND_STREAM_DATA data{};
  HANDLE find = ::FindFirstStreamW(path->c_str(), FindStreamInfoStandard, &data, 0);
  if (find == INVALID_HANDLE_VALUE) {
    if (::GetLastError() == ERROR_HANDLE_EOF) return Status::Ok();  // no stream at all
    return win32::LastErrorStatus("FindFirstStream");
  }
  do {
    // ":name:$DATA"; the unnamed "::$DATA" is the file's content, and the verification
    // record is not a stream of the user's.
    std::wstring s = data.cStreamName;
    if (s.size() <= 7 || s.compare(s.size() - 6, 6, L":$DATA") != 0 || s == L"::$DATA") continue;
    std::string name = win32::Narrow(s.substr(1, s.size() - 7));
    if (ClassifyXattrName(std::string(kStreamXattrPrefix) + name) != XattrSet::kStream) continue;
    streams->push_back({std::move(name), static_cast<uint64_t>(data.StreamSize.QuadPart)});
  } while (::FindNextStreamW(find, &data));
  DWORD err = ::GetLastError();
  ::FindClose(find);
  if (err != ERROR_HANDLE_EOF) {
    streams->clear();
    return Status::Error(static_cast<int>(err), "FindNextStream");
  }
  return Status::Ok();
}

}  // namespace tvc::platform
