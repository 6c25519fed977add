// EA blocks and alternate streams through the attribute calls of platform/xattr.h: the
// attribute sets of platform/ext_block.h read from and applied to open handles or, for
// symbolic links, to paths (never followed). What a system keeps of them is the business of
// its xattr.h back-end: Linux keeps every name space its file system allows, Windows the
// "user." name space as named streams and nothing else.
#include <algorithm>

#include "platform/error.h"
#include "platform/ext_data.h"
#include "platform/xattr.h"

namespace tvc::platform {
namespace {

ExtPartResult Failed(int err) {
  return {ClassifyExtError(err), err};
}

// An attribute that exists but that the caller may not read, or whose name space the volume
// refuses, is left out of the capture and named; anything else stops it.
bool Readable(int err) {
  ExtOutcome o = ClassifyExtError(err);
  return o != ExtOutcome::kNotPermitted && o != ExtOutcome::kUnsupported;
}

Status InvalidBlock(const char* what) {
  return Status::Error(ErrorCode(Err::kInvalidParam), what);
}

// `Target` is a NativeHandle or a link's path: the overloads of platform/xattr.h decide.
template <typename Target>
Status CaptureEa(const Target& target, std::string* block, std::vector<XattrProblem>* unreadable) {
  block->clear();
  std::vector<std::string> names;
  if (Status s = ListXattrs(target, &names); !s) return s;
  XattrList list;
  for (std::string& name : names) {
    if (ClassifyXattrName(name) != XattrSet::kEa) continue;
    std::string value;
    Status s = GetXattr(target, name, &value);
    if (s) {
      list.push_back({std::move(name), std::move(value)});
    } else if (IsXattrAbsent(s)) {
      continue;  // removed since the listing
    } else if (!Readable(s.code())) {
      if (unreadable) unreadable->push_back({std::move(name), Failed(s.code())});
    } else {
      return s;
    }
  }
  if (!EncodeEaBlock(list, block)) return InvalidBlock("EA not representable");
  return Status::Ok();
}

// Stale attributes of the destination that a mirror removes: those of the name spaces copied
// here. "security.selinux" is the system policy's label of the destination, never the
// source's to take away; other name spaces belong to the destination's file system.
bool RemovableWhenStale(std::string_view name, uint32_t skipNamespaces) {
  uint32_t ns = EaNamespaceOf(name);
  return ClassifyXattrName(name) == XattrSet::kEa && (ns & (EA_NS_TRUSTED | EA_NS_SECURITY)) &&
         !(ns & skipNamespaces) && name != "security.selinux";
}

bool Holds(const XattrList& list, std::string_view name) {
  return std::any_of(list.begin(), list.end(), [&](const XattrEntry& e) { return e.name == name; });
}

template <typename Target>
Status ApplyEa(const Target& target, std::string_view block, uint32_t skipNamespaces,
               XattrApplyResult* result) {
  *result = XattrApplyResult();
  XattrList list;
  if (!DecodeEaBlock(block, &list)) return InvalidBlock("malformed EA block");
  for (const XattrEntry& e : list) {
    if (EaNamespaceOf(e.name) & skipNamespaces) continue;
    Status s = SetXattr(target, e.name, e.value);
    if (s)
      ++result->applied;
    else
      result->problems.push_back({e.name, Failed(s.code())});
  }
  std::vector<std::string> present;
  if (Status s = ListXattrs(target, &present); !s) return s;
  for (const std::string& name : present) {
    if (!RemovableWhenStale(name, skipNamespaces) || Holds(list, name)) continue;
    Status s = RemoveXattr(target, name);
    if (s)
      ++result->removed;
    else if (!IsXattrAbsent(s))
      result->problems.push_back({name, Failed(s.code())});
  }
  return Status::Ok();
}

// "user." + name when that is a stream attribute, else "".
std::string StreamXattr(std::string_view name) {
  std::string full(kStreamXattrPrefix);
  full.append(name);
  return ClassifyXattrName(full) == XattrSet::kStream ? full : std::string();
}

Status BadStreamName(std::string_view name) {
  return Status::Error(ErrorCode(Err::kInvalidParam), "stream name " + std::string(name));
}

}  // namespace

Status CaptureEaBlock(NativeHandle handle, std::string* block,
                      std::vector<XattrProblem>* unreadable) {
  return CaptureEa(handle, block, unreadable);
}
Status CaptureLinkEaBlock(const std::string& path, std::string* block,
                          std::vector<XattrProblem>* unreadable) {
  return CaptureEa(path, block, unreadable);
}

Status ApplyEaBlock(NativeHandle handle, std::string_view block, uint32_t skipNamespaces,
                    XattrApplyResult* result) {
  return ApplyEa(handle, block, skipNamespaces, result);
}
Status ApplyLinkEaBlock(const std::string& path, std::string_view block, uint32_t skipNamespaces,
                        XattrApplyResult* result) {
  return ApplyEa(path, block, skipNamespaces, result);
}

Result<size_t> ReadStream(NativeHandle handle, std::string_view name, void* buf, size_t capacity) {
  std::string full = StreamXattr(name);
  if (full.empty()) return BadStreamName(name);
  return GetXattr(handle, full, buf, capacity);
}

Status WriteStream(NativeHandle handle, std::string_view name, std::string_view value) {
  std::string full = StreamXattr(name);
  if (full.empty()) return BadStreamName(name);
  return SetXattr(handle, full, value);
}

Status RemoveStreamsExcept(NativeHandle handle, const std::vector<std::string>& keep) {
  std::vector<std::string> names;
  if (Status s = ListXattrs(handle, &names); !s) return s;
  for (const std::string& name : names) {
    if (ClassifyXattrName(name) != XattrSet::kStream) continue;
    std::string_view stream = std::string_view(name).substr(kStreamXattrPrefix.size());
    if (std::find(keep.begin(), keep.end(), stream) != keep.end()) continue;
    Status s = RemoveXattr(handle, name);
    if (!s && !IsXattrAbsent(s)) return s;
  }
  return Status::Ok();
}

bool SummariseEaBlock(std::string_view block, ExtBlockSummary* summary) {
  if (block.empty()) return true;
  XattrList list;
  if (!DecodeEaBlock(block, &list)) return false;
  for (const XattrEntry& e : list) summary->eaNamespaces |= EaNamespaceOf(e.name);
  summary->eaCount += static_cast<int>(list.size());
  return true;
}

}  // namespace tvc::platform
