// clang-format off
#include <windows.h>  // before <sddl.h>, which builds on its types
#include <sddl.h>
// clang-format on

#include <memory>

#include "platform/win32/win_util.h"

namespace tvc::platform::win32 {

std::wstring UserSidString() {
  HANDLE t = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &t)) return {};
  UniqueHandle token(t);
  DWORD len = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &len);
  auto buf = std::make_unique<char[]>(len);
  wchar_t* text = nullptr;
  if (!::GetTokenInformation(token.get(), TokenUser, buf.get(), len, &len) ||
      !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.get())->User.Sid, &text))
    return {};
  std::wstring out = text;
  ::LocalFree(text);
  return out;
}

}  // namespace tvc::platform::win32
