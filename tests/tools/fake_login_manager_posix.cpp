// A stand-in for systemd-logind on a private bus, for the tests of the sleep hold and the
// idle hint: it owns the name org.freedesktop.login1, answers Inhibit with the write end of a
// pipe and the manager's IdleHint property with the content of a file ("1": idle), and
// records every call and every released hold in a file, one line each.
//   fake_login_manager_posix RECORD_FILE IDLE_FILE READY_FILE
// The bus is the one in DBUS_SYSTEM_BUS_ADDRESS. Runs until killed.
#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string gRecord, gIdle;
std::vector<int> gHolds;  // read ends of the pipes handed out

void Record(const std::string& line) {
  std::ofstream out(gRecord, std::ios::app);
  out << line << "\n";
}

int Inhibit(sd_bus_message* m, void*, sd_bus_error*) {
  const char *what, *who, *why, *mode;
  int r = sd_bus_message_read(m, "ssss", &what, &who, &why, &mode);
  if (r < 0) return r;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -errno;
  Record(std::string("inhibit ") + what + "|" + who + "|" + why + "|" + mode);
  r = sd_bus_reply_method_return(m, "h", fds[1]);
  close(fds[1]);  // the reply carries a copy; the hold ends when the caller closes its copies
  gHolds.push_back(fds[0]);
  return r;
}

int IdleHint(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
             sd_bus_error*) {
  std::ifstream in(gIdle);
  std::string v;
  in >> v;
  Record("idlehint " + v);
  return sd_bus_message_append(reply, "b", v == "1");
}

const sd_bus_vtable kManager[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ssss", "h", Inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("IdleHint", "b", IdleHint, 0, 0),
    SD_BUS_VTABLE_END,
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  gRecord = argv[1];
  gIdle = argv[2];
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return 3;
  if (sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/login1",
                               "org.freedesktop.login1.Manager", kManager, nullptr) < 0)
    return 4;
  if (sd_bus_request_name(bus, "org.freedesktop.login1", 0) < 0) return 5;
  std::ofstream(argv[3]) << "ready\n";
  for (;;) {
    int r = sd_bus_process(bus, nullptr);
    if (r < 0) return 6;
    if (r > 0) continue;
    std::vector<pollfd> fds = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}};
    for (int h : gHolds) fds.push_back({h, POLLIN, 0});
    poll(fds.data(), fds.size(), 100);
    for (size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents & (POLLHUP | POLLERR)) {
        Record("released");
        close(fds[i].fd);
        std::erase(gHolds, fds[i].fd);
      }
    }
  }
}
