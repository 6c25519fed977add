// LoginManager on Windows: the thread execution state keeps the machine awake, and the time
// of the last input tells whether the user is at the machine.
#include <windows.h>

#include "platform/login_manager.h"

namespace tvc::platform {

namespace {

// Input within this time counts as a user at the machine.
constexpr DWORD kActiveWithinMs = 5000;

class WindowsPower final : public LoginManager {
 public:
  ~WindowsPower() override { ReleaseSleep(); }

  Status HoldOffSleep(std::string_view, std::string_view) override {
    if (held_) return Status::Ok();
    if (SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) == 0)
      return Status::Error(static_cast<int>(GetLastError()), "SetThreadExecutionState");
    held_ = true;
    return Status::Ok();
  }

  void ReleaseSleep() override {
    if (held_) (void)SetThreadExecutionState(ES_CONTINUOUS);
    held_ = false;
  }

  bool holdingSleep() const override { return held_; }

  std::optional<bool> UserIdle() override {
    LASTINPUTINFO info{};
    info.cbSize = sizeof info;
    if (!GetLastInputInfo(&info)) return std::nullopt;
    return GetTickCount() - info.dwTime > kActiveWithinMs;
  }

 private:
  bool held_ = false;
};

}  // namespace

Result<std::unique_ptr<LoginManager>> LoginManager::Connect() {
  return std::unique_ptr<LoginManager>(new WindowsPower());
}

}  // namespace tvc::platform
