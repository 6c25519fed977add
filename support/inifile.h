// An ini file held in memory: an ordered list of sections, each an ordered list of lines.
//
// The file is read once (Init), looked up and changed in memory through a "current" section
// (SetSection followed by Get*/Set*/DelKey), and written back in one piece (WriteIni).
// Comments and lines that are not understood survive a read-write cycle at their place.
// Text is bytes (UTF-8 by convention); section names and keys compare without regard to ASCII
// letter case.
//
// Several processes may share one file: Init and WriteIni hold an exclusive lock on a lock
// file derived from the path, and WriteIni replaces the file atomically, so a reader never
// sees a half-written file and a failed or killed write leaves the old file intact.
//
// Read rules: a UTF-8 byte-order mark is skipped; lines are split at runs of CR and LF (empty
// lines vanish). After leading blanks/tabs, "[" with a later "]" is a section header (name =
// text between "[" and the last "]", verbatim). A line starting with an ASCII letter or digit
// and holding "=" is a key line: key = text before the first "=", trimmed; value = the rest,
// left-trimmed, then either the text between a leading double quote and the last double quote
// of the line, or (unquoted) right-trimmed. An empty unquoted value or a quote without a
// closing one makes it a raw line. Raw lines are kept verbatim.
//
// Over-long input from a hand-edited file is rejected, never truncated, so nothing is ever
// silently changed: a key line whose key exceeds kMaxNameLen or whose value exceeds
// kMaxValueLen is kept as a raw line; a section header whose name exceeds kMaxNameLen starts
// a sealed section whose lines are all kept raw and which SetSection/DelSection never select;
// any line of kMaxEntryLen bytes or more is dropped (counted in DroppedEntries).
//
// One thread owns a TInifile object; it has no internal locking.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_lock.h"

namespace tvc {

struct TIniKey {
  std::string key;    // empty for a raw line
  std::string value;  // for a raw line: the complete line as read
  bool IsRaw() const { return key.empty(); }
};

class TIniSection {
 public:
  TIniSection(std::string name, bool isRoot, bool sealed = false)
      : name_(std::move(name)), isRoot_(isRoot), sealed_(sealed) {}

  // Replaces the value of the first entry with this key, else appends an entry. Refuses
  // (false) an empty key, key + value of kMaxEntryLen bytes or more, a key holding "=",
  // CR or LF, and a value holding CR or LF: those could not be read back as written, and a
  // line break inside a value (a file name may hold one) would let it forge other lines.
  bool AddKey(std::string_view key, std::string_view value);
  // Appends a raw line; false when it is kMaxEntryLen bytes or longer.
  bool AddRaw(std::string_view line);
  TIniKey* FindKey(std::string_view key);
  bool DelKey(std::string_view key);

  const std::string& name() const { return name_; }
  bool isRoot() const { return isRoot_; }
  bool sealed() const { return sealed_; }
  std::vector<TIniKey>& keys() { return keys_; }
  const std::vector<TIniKey>& keys() const { return keys_; }

 private:
  std::string name_;
  bool isRoot_;
  bool sealed_;
  std::vector<TIniKey> keys_;
};

class TInifile {
 public:
  static constexpr size_t kMaxEntryLen = 65526;  // key + value, and raw lines: below this
  static constexpr size_t kMaxNameLen = 1023;    // section names and keys in the file
  static constexpr size_t kMaxValueLen = 65535;  // value part of a line in the file
  static constexpr size_t kMaxFileLen = 0xA00000 - 0x10000;  // whole written text

  TInifile() = default;
  virtual ~TInifile();
  TInifile(const TInifile&) = delete;
  TInifile& operator=(const TInifile&) = delete;

  // Stores the path, then under the lock creates the root section (when missing) and reads
  // the file into the model, adding to what is there. A missing or unreadable file leaves
  // the model as it was. Returns true when the file was read. No section is current after.
  bool Init(const std::string& path);
  // Forgets everything: sections, path, current section; releases the lock.
  void UnInit();

  // Takes (waiting without limit) / releases the lock of this file between processes. When
  // the lock file cannot be created, Lock returns false and the caller goes ahead unlocked.
  bool Lock();
  void UnLock();

  // Selects the current section, creating it at the end when no section has the name. An
  // empty name selects the root section. A current section (not the root) that is empty is
  // deleted first, so sections selected and left empty are never written.
  void SetSection(std::string_view name);
  // Deletes the first section of that name; false when absent. Never deletes the root.
  bool DelSection(std::string_view name);
  // True when a section of that name exists (sealed sections excepted).
  bool HasSection(std::string_view name) const;

  // Every key operation acts on the current section; without one they fail or give the
  // default.
  bool DelKey(std::string_view key);
  bool SetStr(std::string_view key, std::string_view value);
  bool SetStr(std::string_view key, const char* value);  // null: same as DelKey
  // Copies the value (or `def` when absent) into buf[size], at most size - 1 bytes, cut at a
  // UTF-8 character boundary, terminated. Sets *notFound when the key is absent. Returns the
  // bytes copied.
  int GetStr(std::string_view key, char* buf, int size, std::string_view def = {},
             bool* notFound = nullptr) const;
  std::string GetStr(std::string_view key, std::string_view def = {},
                     bool* notFound = nullptr) const;
  bool HasKey(std::string_view key) const;
  // "%d". Values convert like atol: leading white space, optional sign, decimal digits,
  // stopping at the first other character; out-of-range values saturate. Empty or absent
  // values give `def`.
  bool SetInt(std::string_view key, int value);
  int GetInt(std::string_view key, int def) const;
  bool SetInt64(std::string_view key, int64_t value);
  int64_t GetInt64(std::string_view key, int64_t def) const;

  // Moves the entry "ini_version" of the current section (when present) to its front.
  void IniVersionToTop();

  // Writes the whole model: key="value" (always quoted, verbatim), raw lines unchanged, CR LF
  // line ends, no byte-order mark, sections without entries skipped. The text replaces the
  // file atomically under the lock. False (file unchanged) when it cannot be written or the
  // text exceeds kMaxFileLen.
  bool WriteIni();

  const std::string& FileName() const { return fileName_; }
  // Lines dropped at load and entries skipped at write for being too long.
  int DroppedEntries() const { return dropped_; }
  // Path of the lock file: RuntimeDir()/<basename>_<hex MakeHash of the path>.lock.
  static std::string LockPath(const std::string& iniPath);

 protected:
  const std::list<TIniSection>& sections() const { return sections_; }

 private:
  void Parse(std::string_view text);
  void ParseLine(std::string_view line, TIniSection*& receiver);
  std::string BuildText();
  TIniSection* Root();
  TIniSection* Find(std::string_view name);
  const TIniKey* FindInCurrent(std::string_view key) const;

  std::list<TIniSection> sections_;
  TIniSection* cur_ = nullptr;
  std::string fileName_;
  platform::FileLock lock_;
  int dropped_ = 0;
};

// atol-like conversion shared by GetInt and GetInt64 (saturating instead of undefined on
// overflow).
int64_t ParseDecimal(std::string_view s);

}  // namespace tvc
