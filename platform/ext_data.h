// Extended data of files, directories and symbolic links, read from and applied to open
// handles: the security block (owner, group, mode with set-id and sticky bits, the access ACL
// and a directory's default ACL), the EA block (extended attributes outside "user."), and the
// alternate streams ("user." attributes, one stream each). The block layouts are in
// platform/ext_block.h; docs/extdata.md says which thread calls what, and when.
//
// Handles are the native handles of open entries (File::native(), a directory's handle). A
// symbolic link cannot be opened as such, so its forms take the link's path and never follow
// it. Every operation is safe from any thread on distinct entries; none keeps state.
//
// Failures keep the system error. ClassifyExtError sorts an error into the outcomes that the
// fidelity report distinguishes: the destination cannot keep the item at all (unsupported),
// the caller may not set it (not permitted), the destination refused its size (too large), or
// anything else (failed, an ordinary error of the job).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ext_block.h"
#include "platform/native_handle.h"
#include "platform/status.h"

namespace tvc::platform {

// ---- outcomes

enum class ExtOutcome : uint8_t {
  kNone,          // nothing to do: absent at the source, or already as wanted
  kApplied,       // set as captured
  kUnsupported,   // the destination's file system cannot keep it
  kNotPermitted,  // the caller lacks the right to set it
  kIgnored,       // the call succeeded, but the file system did not keep the value
  kTooLarge,      // the destination refused the value's size
  kFailed,        // any other error
};

struct ExtPartResult {
  ExtOutcome outcome = ExtOutcome::kNone;
  int code = 0;  // the system error; 0 for kNone, kApplied and kIgnored
};

// The outcome that a failed call with system error `code` stands for (never kNone, kApplied
// or kIgnored).
ExtOutcome ClassifyExtError(int code);
// kUnsupported, kNotPermitted, kIgnored and kTooLarge: the item could not be kept, and the
// fidelity report says so; kFailed is an error of the job instead.
bool IsFidelityOutcome(ExtOutcome outcome);

// An attribute that could not be read or written, with the reason.
struct XattrProblem {
  std::string name;
  ExtPartResult result;
};

// ---- capture (reader side)

// The security block of the open file or directory `handle`: owner, group and mode as the
// handle's status reports them, the access ACL when it says more than the mode, and for a
// directory its default ACL. A file system without ACLs gives a block without them. On
// failure *block is emptied.
Status CaptureSecurityBlock(NativeHandle handle, std::string* block);
// The security block of the symbolic link `path` itself: its owner and group (mode 0, no ACL).
Status CaptureLinkSecurityBlock(const std::string& path, std::string* block);

// The EA block of `handle`: every attribute of the EA set (platform/ext_block.h) that can be
// read, with its exact value; the block is produced even when the list is empty, so that the
// writer can clear stale attributes. Attributes that exist but cannot be read (permission)
// are left out and named in *unreadable (which may be null); one that vanishes meanwhile is
// left out silently. Any other failure (listing, I/O) empties *block and returns the error.
Status CaptureEaBlock(NativeHandle handle, std::string* block,
                      std::vector<XattrProblem>* unreadable);
Status CaptureLinkEaBlock(const std::string& path, std::string* block,
                          std::vector<XattrProblem>* unreadable);

struct StreamInfo {
  std::string name;  // stream name: the attribute name without "user."
  uint64_t size = 0;
};
// The alternate streams of `handle` with their present sizes, in the file system's order
// ("user.tv_verify" is never among them). On failure *streams is emptied.
Status ListStreams(NativeHandle handle, std::vector<StreamInfo>* streams);
// Reads stream `name` of `handle` into buf and returns its length; a value that grew beyond
// `capacity` since it was listed fails with the system's range error, a stream removed
// meanwhile with an IsXattrAbsent error.
Result<size_t> ReadStream(NativeHandle handle, std::string_view name, void* buf, size_t capacity);

// ---- application (writer side)

// Which parts of a security block to apply; the others stay as the destination has them
// (used to skip what the destination is known not to keep).
struct SecurityApplyPlan {
  bool owner = true;  // owner and group
  bool mode = true;   // mode, set-id and sticky bits
  bool acl = true;    // access ACL, and a directory's default ACL
};

struct SecurityApplyResult {
  ExtPartResult owner;       // the uid
  ExtPartResult group;       // the gid
  ExtPartResult mode;        // permission bits
  ExtPartResult setId;       // set-uid, set-gid and sticky bits the block asked for
  ExtPartResult acl;         // access ACL (or the removal of a stale one)
  ExtPartResult defaultAcl;  // default ACL (or the removal of a stale one)
};

// Applies a security block to the open file or directory `handle`, in this order:
//   1. owner and group (chown clears set-id bits, so it comes first). When the owner cannot
//      be set (no privilege), the group alone is still tried: an ordinary user may give a
//      file to any group of theirs.
//   2. the mode including set-id and sticky bits; a set-uid (set-gid) bit only when the entry
//      now belongs to the block's owner (group), else it is withheld and reported as not
//      permitted; the kernel may also drop set-id bits silently (a group the caller is not
//      in): reported the same.
//   3. the access ACL (after the mode, because setting the mode rewrites the ACL's mask); a
//      block without one removes a stale access ACL of the destination.
//   4. for a directory, the default ACL, or the removal of a stale one.
// Each part is applied and verified on its own: a failure of one does not stop the others,
// and what was applied stays applied. The result tells each part's outcome. Returns a
// failure only when the block does not decode (then nothing was touched).
Status ApplySecurityBlock(NativeHandle handle, std::string_view block,
                          const SecurityApplyPlan& plan, SecurityApplyResult* result);
// The same for the symbolic link `path` itself: only owner and group (a link has no mode or
// ACL of its own on Linux); the other parts stay kNone.
Status ApplyLinkSecurityBlock(const std::string& path, std::string_view block,
                              const SecurityApplyPlan& plan, SecurityApplyResult* result);

// Name spaces of the EA set, as bits (EA_NS_*), for skipping and summarising.
inline constexpr uint32_t EA_NS_TRUSTED = 0x1;   // "trusted."
inline constexpr uint32_t EA_NS_SECURITY = 0x2;  // "security."
inline constexpr uint32_t EA_NS_OTHER = 0x4;     // any other ("system.", "btrfs.", ...)
uint32_t EaNamespaceOf(std::string_view name);

struct XattrApplyResult {
  int applied = 0;                     // attributes set
  int removed = 0;                     // stale attributes removed
  std::vector<XattrProblem> problems;  // attributes not set, or stale ones not removed
};

// Applies an EA block to `handle`: every attribute of the block is set to its exact value,
// except those of the name spaces in `skipNamespaces`; then the destination's own attributes
// of the name spaces "trusted." and "security." that the block does not hold are removed
// (not "security.selinux", which the system's policy assigns, and no other name space, whose
// attributes belong to the destination's file system). Each attribute is handled on its own;
// the problems are listed in the result. Returns a failure only when the block does not
// decode, or the destination's attributes cannot be listed (the block's were set then).
Status ApplyEaBlock(NativeHandle handle, std::string_view block, uint32_t skipNamespaces,
                    XattrApplyResult* result);
Status ApplyLinkEaBlock(const std::string& path, std::string_view block, uint32_t skipNamespaces,
                        XattrApplyResult* result);

// Writes stream `name` of `handle` with `value`, created or replaced, all or nothing. The name
// "tv_verify" is refused (EINVAL): verification alone writes the verification record.
Status WriteStream(NativeHandle handle, std::string_view name, std::string_view value);
// Removes every stream of `handle` whose name is not in `keep` (the streams just written),
// so that the destination holds exactly the source's streams; the verification record is
// left alone. Stops at the first failure and returns it (removals before it stay done).
Status RemoveStreamsExcept(NativeHandle handle, const std::vector<std::string>& keep);

// ---- what the blocks hold, for the fidelity decision

struct ExtBlockSummary {
  bool security = false;  // a security block was given and decoded
  uint32_t uid = 0, gid = 0, mode = 0;
  bool accessAcl = false;
  bool defaultAcl = false;
  uint32_t eaNamespaces = 0;  // EA_NS_* bits of the EA block's attributes
  int eaCount = 0;
};
// Adds what a security block (or EA block) holds to *summary; false when the block does not
// decode (the summary is then unchanged). An empty block adds nothing and succeeds.
bool SummariseSecurityBlock(std::string_view block, ExtBlockSummary* summary);
bool SummariseEaBlock(std::string_view block, ExtBlockSummary* summary);

}  // namespace tvc::platform
