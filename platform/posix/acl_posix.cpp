// POSIX ACLs through libacl, converted to and from the entry lists of security blocks.
#include "platform/posix/acl_posix.h"

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/types.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace tvc::platform::posix {
namespace {

// Used only by the Has and Remove functions, which work on these attributes through fgetxattr and
// fremovexattr and not through libacl.
constexpr const char* kAccessXattr = "system.posix_acl_access";
constexpr const char* kDefaultXattr = "system.posix_acl_default";

// Lets UniqueAcl release an ACL with acl_free; the qualifier copied out in EntryFromLib is freed
// by hand instead.
struct AclFree {
  void operator()(void* p) const { acl_free(p); }
};
using UniqueAcl = std::unique_ptr<struct __acl_ext, AclFree>;

// The errno values of a file system or kernel without ACLs, which callers turn into "no ACL"
// rather than a failure.
bool Unsupported(int err) {
  return err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS;
}

// libacl's tag values are the kernel's, and so ours; the switch keeps that an explicit fact.
bool TagFromLib(acl_tag_t tag, uint16_t* out) {
  switch (tag) {
    case ACL_USER_OBJ:
      *out = ACLTAG_USER_OBJ;
      return true;
    case ACL_USER:
      *out = ACLTAG_USER;
      return true;
    case ACL_GROUP_OBJ:
      *out = ACLTAG_GROUP_OBJ;
      return true;
    case ACL_GROUP:
      *out = ACLTAG_GROUP;
      return true;
    case ACL_MASK:
      *out = ACLTAG_MASK;
      return true;
    case ACL_OTHER:
      *out = ACLTAG_OTHER;
      return true;
    default:
      return false;
  }
}

acl_tag_t TagToLib(uint16_t tag) {
  switch (tag) {
    case ACLTAG_USER_OBJ:
      return ACL_USER_OBJ;
    case ACLTAG_USER:
      return ACL_USER;
    case ACLTAG_GROUP_OBJ:
      return ACL_GROUP_OBJ;
    case ACLTAG_GROUP:
      return ACL_GROUP;
    case ACLTAG_MASK:
      return ACL_MASK;
    case ACLTAG_OTHER:
      return ACL_OTHER;
    default:
      return ACL_UNDEFINED_TAG;
  }
}

// Returns 0, libacl's errno, or EINVAL for a tag outside the six known ones. acl_get_perm gives 1
// for a set bit, so its -1 on error counts as unset. The id stays ACL_NO_ID except for named user
// and group entries.
int EntryFromLib(acl_entry_t entry, AclEntry* out) {
  acl_tag_t tag;
  acl_permset_t perms;
  if (acl_get_tag_type(entry, &tag) != 0 || acl_get_permset(entry, &perms) != 0) return errno;
  if (!TagFromLib(tag, &out->tag)) return EINVAL;
  out->perm = static_cast<uint16_t>((acl_get_perm(perms, ACL_READ) == 1 ? ACLPERM_READ : 0) |
                                    (acl_get_perm(perms, ACL_WRITE) == 1 ? ACLPERM_WRITE : 0) |
                                    (acl_get_perm(perms, ACL_EXECUTE) == 1 ? ACLPERM_EXECUTE : 0));
  out->id = ACL_NO_ID;
  if (tag == ACL_USER || tag == ACL_GROUP) {
    void* q = acl_get_qualifier(entry);
    if (q == nullptr) return errno;
    // uid_t and gid_t are both 32-bit unsigned on Linux.
    out->id = *static_cast<uid_t*>(q);
    acl_free(q);
  }
  return 0;
}

// The entries of `acl`, in canonical order.
int FromLib(acl_t acl, std::vector<AclEntry>* out) {
  out->clear();
  acl_entry_t entry;
  // acl_get_entry returns 1 for each entry, 0 past the last, and -1 on error.
  for (int r = acl_get_entry(acl, ACL_FIRST_ENTRY, &entry); r != 0;
       r = acl_get_entry(acl, ACL_NEXT_ENTRY, &entry)) {
    if (r < 0) return errno;
    AclEntry e;
    if (int err = EntryFromLib(entry, &e)) return err;
    out->push_back(e);
  }
  // Sorting makes the list independent of libacl's storage order: by tag, then by id within a tag,
  // so named users 1001 and 1000 come out as 1000, 1001.
  std::sort(out->begin(), out->end(), [](const AclEntry& a, const AclEntry& b) {
    return a.tag != b.tag ? a.tag < b.tag : a.id < b.id;
  });
  return 0;
}

// Takes the ACL by pointer because acl_create_entry may reallocate it. Permissions are cleared
// first, so only the bits set in e.perm end up in the entry.
int AddEntry(acl_t* acl, const AclEntry& e) {
  acl_entry_t entry;
  acl_permset_t perms;
  if (acl_create_entry(acl, &entry) != 0 || acl_set_tag_type(entry, TagToLib(e.tag)) != 0 ||
      acl_get_permset(entry, &perms) != 0 || acl_clear_perms(perms) != 0)
    return errno;
  if ((e.perm & ACLPERM_READ) && acl_add_perm(perms, ACL_READ) != 0) return errno;
  if ((e.perm & ACLPERM_WRITE) && acl_add_perm(perms, ACL_WRITE) != 0) return errno;
  if ((e.perm & ACLPERM_EXECUTE) && acl_add_perm(perms, ACL_EXECUTE) != 0) return errno;
  if (acl_set_permset(entry, perms) != 0) return errno;
  if (e.tag == ACLTAG_USER || e.tag == ACLTAG_GROUP) {
    uid_t id = e.id;
    if (acl_set_qualifier(entry, &id) != 0) return errno;
  }
  return 0;
}

// A libacl ACL holding `entries`, or null with the errno value in *err.
UniqueAcl ToLib(const std::vector<AclEntry>& entries, int* err) {
  // The count is the initial room, so entries usually fit without the ACL moving.
  acl_t acl = acl_init(static_cast<int>(entries.size()));
  if (acl == nullptr) {
    *err = errno;
    return nullptr;
  }
  UniqueAcl owned(acl);
  for (const AclEntry& e : entries) {
    // If the ACL moved, libacl has already freed the old block. So the old pointer is released
    // without freeing and the new one adopted. This happens before the error check, so even a
    // failure frees the current ACL.
    acl_t before = acl;
    *err = AddEntry(&acl, e);
    // acl_create_entry may move the ACL to grow it.
    if (acl != before) {
      (void)owned.release();
      owned.reset(acl);
    }
    if (*err != 0) return nullptr;
  }
  // acl_valid checks the set as a whole: the three base entries, a mask wherever named entries
  // exist, and no duplicates.
  if (acl_valid(acl) != 0) {
    *err = EINVAL;
    return nullptr;
  }
  *err = 0;
  return owned;
}

// With a null buffer, fgetxattr returns the attribute's size. ENODATA (no ACL) and an unsupported
// file system both give 0 with *present false.
int Present(ssize_t r, bool* present) {
  *present = r >= 0;
  if (r >= 0 || errno == ENODATA || Unsupported(errno)) return 0;
  return errno;
}

// Removing an ACL that is not there, or not supported, counts as success.
int Removed(int r) {
  return r == 0 || errno == ENODATA || Unsupported(errno) ? 0 : errno;
}

}  // namespace

// For example, fd 7 gives "/proc/self/fd/7".
std::string ProcFdPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

int ReadAccessAcl(int fd, std::vector<AclEntry>* out) {
  out->clear();
  UniqueAcl acl(acl_get_fd(fd));
  if (!acl) return Unsupported(errno) ? 0 : errno;
  // acl_equiv_mode returns 0 when the mode bits alone express the ACL, and *out then stays empty.
  int extended = acl_equiv_mode(acl.get(), nullptr);
  if (extended < 0) return errno;
  return extended == 0 ? 0 : FromLib(acl.get(), out);
}

int ReadDefaultAcl(int dirFd, std::vector<AclEntry>* out) {
  out->clear();
  // A missing default ACL comes back as an ACL with no entries, not as an error, so the count
  // decides.
  UniqueAcl acl(acl_get_file(ProcFdPath(dirFd).c_str(), ACL_TYPE_DEFAULT));
  if (!acl) return Unsupported(errno) ? 0 : errno;
  // Even a default ACL of three entries matters: new entries then inherit it, not the umask.
  return acl_entries(acl.get()) > 0 ? FromLib(acl.get(), out) : 0;
}

int WriteAccessAcl(int fd, const std::vector<AclEntry>& entries) {
  int err = 0;
  UniqueAcl acl = ToLib(entries, &err);
  if (!acl) return err;
  // The whole ACL is replaced at once; entries not in `entries` are gone.
  return acl_set_fd(fd, acl.get()) == 0 ? 0 : errno;
}

int WriteDefaultAcl(int dirFd, const std::vector<AclEntry>& entries) {
  int err = 0;
  UniqueAcl acl = ToLib(entries, &err);
  if (!acl) return err;
  return acl_set_file(ProcFdPath(dirFd).c_str(), ACL_TYPE_DEFAULT, acl.get()) == 0 ? 0 : errno;
}

// The ACL attributes themselves can be asked about and removed on the descriptor directly.
int HasAccessAcl(int fd, bool* present) {
  return Present(::fgetxattr(fd, kAccessXattr, nullptr, 0), present);
}
int HasDefaultAcl(int dirFd, bool* present) {
  return Present(::fgetxattr(dirFd, kDefaultXattr, nullptr, 0), present);
}
int RemoveAccessAcl(int fd) {
  return Removed(::fremovexattr(fd, kAccessXattr));
}
int RemoveDefaultAcl(int dirFd) {
  return Removed(::fremovexattr(dirFd, kDefaultXattr));
}

}  // namespace tvc::platform::posix
