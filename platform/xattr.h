// Named extended attributes of files: small named values stored with a file beside its content.
//
// Names are full names with their name space, as Linux spells them ("user.tv_verify"). On
// Windows the "user." name space maps onto named streams ("user.tv_verify" is the stream
// ":tv_verify"); other name spaces are the back-end's to define. Values are bytes (they may
// hold NUL); the caller interprets them.
//
// Each operation comes in two forms with the same contract: one addresses an entry by path and
// never follows a symbolic link (a link is an object of its own: Linux keeps trusted. and
// security. attributes on links but refuses user. ones with an access error); the other works
// on an open handle (a File's or a directory's native handle), for callers that already hold
// the entry open and must not be redirected by a name that changes meanwhile.
//
// Every operation is safe from any thread. A failure returns the system error with the
// operation and the path (or "fd") as context; IsXattrAbsent and IsXattrUnsupported tell the
// two cases that callers decide on apart from every other error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/native_handle.h"
#include "platform/status.h"

namespace tvc::platform {

// The file exists, but has no attribute of that name.
bool IsXattrAbsent(const Status& s);
// The file system (or its mount) does not keep attributes of that name space at all: every
// file of the volume will answer the same, so callers report it once, not once per file.
bool IsXattrUnsupported(const Status& s);

// Reads the whole value of attribute `name` of `path` into *value. On failure *value is
// emptied; an absent attribute is an IsXattrAbsent failure. A value that changes size while
// being read is read again.
Status GetXattr(const std::string& path, std::string_view name, std::string* value);
Status GetXattr(NativeHandle handle, std::string_view name, std::string* value);
// Reads the value of `name` into buf (at most `capacity` bytes) and returns its length. A value
// longer than `capacity` fails with the system's "range" error (ERANGE) and leaves buf
// unspecified; an absent attribute is an IsXattrAbsent failure.
Result<size_t> GetXattr(NativeHandle handle, std::string_view name, void* buf, size_t capacity);

enum class XattrSetMode {
  kCreateOrReplace,  // the attribute is created or its value replaced
  kCreateOnly,       // fails with an exists error when the attribute is already there
  kReplaceOnly,      // fails with an IsXattrAbsent error when the attribute is not there
};

// Stores `value` as attribute `name` of `path`, all or nothing: on failure the file keeps the
// attribute it had. Setting an attribute does not change the file's last-write time (on Linux
// it changes the status-change time only; the Windows back-end keeps the last-write time).
Status SetXattr(const std::string& path, std::string_view name, std::string_view value,
                XattrSetMode mode = XattrSetMode::kCreateOrReplace);
Status SetXattr(NativeHandle handle, std::string_view name, std::string_view value,
                XattrSetMode mode = XattrSetMode::kCreateOrReplace);

// Removes attribute `name` of `path`; an absent attribute is an IsXattrAbsent failure.
Status RemoveXattr(const std::string& path, std::string_view name);
Status RemoveXattr(NativeHandle handle, std::string_view name);

// The names of all attributes of `path` that the caller may see (on Linux: the user name space,
// and others as privileges allow), in the file system's order. On failure *names is emptied.
Status ListXattrs(const std::string& path, std::vector<std::string>* names);
Status ListXattrs(NativeHandle handle, std::vector<std::string>* names);

}  // namespace tvc::platform
