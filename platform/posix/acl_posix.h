// POSIX ACLs between libacl and the entry lists of security blocks (POSIX backend only).
//
// The access ACL is read and written on the descriptor (acl_get_fd, acl_set_fd). libacl has
// no descriptor form for a directory's default ACL, so that one goes through the path
// /proc/self/fd/N, which names exactly the open directory: no name is resolved again, so a
// directory renamed or replaced meanwhile cannot redirect the change. Where /proc is not
// mounted these calls fail with ENOENT, reported like any other failure.
#pragma once

#include <string>
#include <vector>

#include "platform/ext_block.h"

namespace tvc::platform::posix {

// The path that names the open descriptor `fd` ("/proc/self/fd/N").
std::string ProcFdPath(int fd);

// Each returns 0 or the errno value. An ACL that only mirrors the mode (owner, owning group
// and other, no mask) is reported as an empty list; so is a file system without ACLs
// (ENOTSUP and the like): there is then nothing to copy.
int ReadAccessAcl(int fd, std::vector<AclEntry>* out);
int ReadDefaultAcl(int dirFd, std::vector<AclEntry>* out);

// Sets the access (default) ACL of `fd` to `entries`, which must be AclValid. Returns 0 or the
// errno value (EINVAL for entries libacl does not accept).
int WriteAccessAcl(int fd, const std::vector<AclEntry>& entries);
int WriteDefaultAcl(int dirFd, const std::vector<AclEntry>& entries);

// Whether `fd` carries an access (default) ACL attribute at all: 0 with *present set, or the
// errno value. A file system without ACLs answers 0 and false.
int HasAccessAcl(int fd, bool* present);
int HasDefaultAcl(int dirFd, bool* present);
// Removes the access (default) ACL: the mode alone then decides again. An absent ACL is
// success. Returns 0 or the errno value.
int RemoveAccessAcl(int fd);
int RemoveDefaultAcl(int dirFd);

}  // namespace tvc::platform::posix
