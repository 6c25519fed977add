#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/unique_fd.h"
#include "platform/shared_memory.h"

namespace tvc::platform {

Status SharedMemory::Open(const std::string& name, size_t size) {
  Close();
  if (name.size() < 2 || name[0] != '/' || name.find('/', 1) != std::string::npos)
    return Status::Error(EINVAL, "shm_open " + name);
  UniqueFd fd(RetryEintr([&] { return ::shm_open(name.c_str(), O_RDWR | O_CREAT, 0600); }));
  if (!fd.valid()) return Status::Error(errno, "shm_open " + name);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return Status::Error(errno, "fstat " + name);
  // Another user could have created the name first; a block that others can write would let
  // them steer this process, so it is not used.
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    return Status::Error(EACCES, "shm_open " + name);
  if (static_cast<size_t>(st.st_size) < size &&
      RetryEintr([&] { return ::ftruncate(fd.get(), static_cast<off_t>(size)); }) != 0)
    return Status::Error(errno, "ftruncate " + name);
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (p == MAP_FAILED) return Status::Error(errno, "mmap " + name);
  data_ = p;
  size_ = size;
  return Status::Ok();
}

void SharedMemory::Close() {
  if (data_) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

Status SharedMemory::Remove(const std::string& name) {
  if (::shm_unlink(name.c_str()) != 0 && errno != ENOENT)
    return Status::Error(errno, "shm_unlink " + name);
  return Status::Ok();
}

std::string PerUserSharedName(const std::string& base) {
  // The effective user: the one whose table it is, and whom Open checks the owner against.
  return "/" + base + "." + std::to_string(::geteuid());
}

}  // namespace tvc::platform
