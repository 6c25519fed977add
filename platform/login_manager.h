// The machine's login manager, for the two things a long job asks of it: that the machine
// does not go to sleep while the job runs, and whether the user is at the machine (so that a
// job slowed down for the user can run at full speed while nobody is).
//
// On Linux this is systemd-logind on the system D-Bus (the bus named by
// DBUS_SYSTEM_BUS_ADDRESS, else the standard socket): a "sleep:idle" inhibitor lock and the
// manager's IdleHint. On Windows it is the thread execution state and the time of the last
// input. Where nothing answers (a container, a build machine), Connect fails and the job runs
// without it.
//
// Threads: one object belongs to the thread that made it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace tvc::platform {

class LoginManager {
 public:
  virtual ~LoginManager() = default;  // releases a hold that is still taken

  // Connects; fails with the reason when no login manager can be reached.
  static Result<std::unique_ptr<LoginManager>> Connect();

  // Keeps the machine from sleeping (and from idling into sleep) until ReleaseSleep or the
  // end of the object. `who` and `why` are shown by tools that list holds. Taking it again
  // while it is held does nothing.
  virtual Status HoldOffSleep(std::string_view who, std::string_view why) = 0;
  virtual void ReleaseSleep() = 0;
  virtual bool holdingSleep() const = 0;

  // True when the user has been idle for a while, false while the user is active; nothing
  // when the login manager cannot say.
  virtual std::optional<bool> UserIdle() = 0;
};

}  // namespace tvc::platform
