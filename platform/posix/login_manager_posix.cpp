// LoginManager on Linux: systemd-logind over the system D-Bus, through sd-bus.
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/login_manager.h"

namespace tvc::platform {

namespace {

constexpr const char* kService = "org.freedesktop.login1";
constexpr const char* kPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";

class LogindManager final : public LoginManager {
 public:
  explicit LogindManager(sd_bus* bus) : bus_(bus) {}
  ~LogindManager() override {
    ReleaseSleep();
    sd_bus_flush_close_unref(bus_);
  }

  Status HoldOffSleep(std::string_view who, std::string_view why) override {
    if (lockFd_ >= 0) return Status::Ok();
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // "block": the lock holds the machine awake until the returned descriptor is closed.
    int r = sd_bus_call_method(bus_, kService, kPath, kManager, "Inhibit", &error, &reply, "ssss",
                               "sleep:idle", std::string(who).c_str(), std::string(why).c_str(),
                               "block");
    Status st = Status::Ok();
    int fd = -1;
    if (r < 0) {
      st = Status::Error(-r, std::string("Inhibit: ") + (error.message ? error.message : ""));
    } else if ((r = sd_bus_message_read(reply, "h", &fd)) < 0) {
      st = Status::Error(-r, "Inhibit reply");
    } else {
      // The descriptor belongs to the reply; the lock lives as long as a copy stays open.
      lockFd_ = fcntl(fd, F_DUPFD_CLOEXEC, 3);
      if (lockFd_ < 0) st = Status::Error(errno, "Inhibit fd");
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return st;
  }

  void ReleaseSleep() override {
    if (lockFd_ >= 0) close(lockFd_);
    lockFd_ = -1;
  }

  bool holdingSleep() const override { return lockFd_ >= 0; }

  std::optional<bool> UserIdle() override {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int idle = 0;
    int r = sd_bus_get_property_trivial(bus_, kService, kPath, kManager, "IdleHint", &error, 'b',
                                        &idle);
    sd_bus_error_free(&error);
    if (r < 0) return std::nullopt;
    return idle != 0;
  }

 private:
  sd_bus* bus_;
  int lockFd_ = -1;
};

}  // namespace

Result<std::unique_ptr<LoginManager>> LoginManager::Connect() {
  sd_bus* bus = nullptr;
  int r = sd_bus_open_system(&bus);
  if (r < 0) return Status::Error(-r, "system bus");
  // Without a login manager on the bus every call would wait for its time-out: ask once
  // whether its name has an owner.
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "GetNameOwner", &error, &reply, "s", kService);
  const std::string message = error.message ? error.message : "";
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  if (r < 0) {
    sd_bus_flush_close_unref(bus);
    return Status::Error(-r, "login manager: " + message);
  }
  return std::unique_ptr<LoginManager>(new LogindManager(bus));
}

}  // namespace tvc::platform
