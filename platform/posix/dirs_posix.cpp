/*
 * Resolves per-user directories: config and state go under an XDG variable when it holds an
 * absolute path, else under the home directory; the runtime directory falls back to state. The
 * executable's and current directories come back empty on failure.
 */
#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/dirs.h"

namespace tvc::platform {

static std::string HomeDir() {
  // An empty HOME counts as unset, so the password database is asked next, then "/".
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

// $VAR/tvc when VAR is set to an absolute path (the XDG rule), else HOME + fallback + "/tvc".
static std::string XdgDir(const char* var, const char* fallback) {
  const char* v = std::getenv(var);
  if (v && v[0] == '/') return std::string(v) + "/tvc";
  return HomeDir() + fallback + "/tvc";
}

std::string ExecutableDir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string p(buf, static_cast<size_t>(n));
  size_t slash = p.rfind('/');
  // "/usr/bin/tvc" gives "/usr/bin"; "/tvc" gives "/", because slash 0 keeps the root.
  return slash == std::string::npos ? std::string() : p.substr(0, slash == 0 ? 1 : slash);
}

bool ExecutableDirIsProtected() {
  return true;
}

std::string UserConfigDir() {
  return XdgDir("XDG_CONFIG_HOME", "/.config");
}
std::string UserStateDir() {
  return XdgDir("XDG_STATE_HOME", "/.local/state");
}

std::string RuntimeDir() {
  const char* v = std::getenv("XDG_RUNTIME_DIR");
  // A relative XDG_RUNTIME_DIR is ignored, as in XdgDir.
  if (v && v[0] == '/') return std::string(v) + "/tvc";
  return UserStateDir();
}

std::string CurrentDir() {
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return {};
  return buf;
}

}  // namespace tvc::platform
