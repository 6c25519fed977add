#include "config/config_store.h"

#include <type_traits>
#include <variant>

#include "config/setting_keys.h"
#include "platform/fs.h"
#include "platform/private_file.h"
#include "platform/time.h"

namespace tvc {

bool ConfigStore::Init(const std::string& iniName) {
  if (!iniName.empty() && !IsPlainFileName(iniName)) return false;
  return InitAt(LocateConfig(iniName));
}

bool ConfigStore::InitAt(const ConfigLocation& loc) {
  UnInit();
  static_cast<ConfigSettings&>(*this) = ConfigSettings{};
  for (auto& h : histories) h.clear();
  jobs.clear();
  finActs.clear();
  location_ = loc;

  // A directory that cannot be created only means the settings cannot be saved: the program
  // still runs with what it has, and a later WriteAll reports the failure.
  (void)platform::MakeDirectories(loc.userDir, 0700);

  bool read = TInifile::Init(loc.iniPath);
  if (read) {
    SetSection("main");
    if (GetInt("ini_version", 0) < kMinIniVersion) {
      MoveOldVersionAside();
      UnInit();
      TInifile::Init(loc.iniPath);
    }
  }

  ReadSettings();
  ReadHistories();
  ReadJobs();
  ReadFinActs();
  EnsureBuiltInFinActs();
  KeepSecretPrivate();

  if (!platform::PathExists(loc.iniPath)) WriteAll();
  return true;
}

bool ConfigStore::MoveOldVersionAside() {
  bool held = Lock();
  const std::string& path = location_.iniPath;
  bool ok = platform::RenameFile(path, path + ".bak").ok() || platform::RemoveFile(path).ok();
  if (held) UnLock();
  return ok;
}

bool ConfigStore::WriteAll() {
  WriteSettings();
  WriteHistories();
  WriteJobs();
  WriteFinActs();
  // Before writing, so that the new file is private from its first byte; after, for a file
  // that did not exist before.
  KeepSecretPrivate();
  bool ok = WriteIni();
  KeepSecretPrivate();
  return ok;
}

void ConfigStore::KeepSecretPrivate() {
  // A web-hook URL usually carries a secret token: other users must not read it.
  if (!hookUrl.empty() && platform::PathExists(location_.iniPath))
    (void)platform::MakeOwnerOnly(location_.iniPath);
}

void ConfigStore::WriteSettings() {
  static const ConfigSettings kDef;
  if (sharedLastUpdCheck) {
    int64_t shared = 0;
    if (sharedLastUpdCheck(&shared) && shared > lastUpdCheck) lastUpdCheck = shared;
  }
  SetSection("main");
  const ConfigSettings& s = *this;
  for (const SettingRow& row : SettingRows()) {
    if (row.write == SettingWrite::kReadOnly) continue;
    std::visit(
        [&](auto field) {
          using F = decltype(field);
          if constexpr (std::is_same_v<F, const SettingCodec*>) {
            SetStr(row.key, field->write(s));
          } else if constexpr (std::is_same_v<F, std::string ConfigSettings::*>) {
            SetStr(row.key, s.*field);
          } else if (row.write == SettingWrite::kIfChanged && s.*field == kDef.*field) {
            DelKey(row.key);
          } else if constexpr (std::is_same_v<F, int ConfigSettings::*>) {
            SetInt(row.key, s.*field);
          } else {
            SetInt64(row.key, s.*field);
          }
        },
        row.field);
  }
  IniVersionToTop();
}

}  // namespace tvc
