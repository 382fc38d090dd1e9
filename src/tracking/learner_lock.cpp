#include "tracking/learner_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace drovane {

TLearnerLock::~TLearnerLock() { Release(); }

void TLearnerLock::Release() {
  if (fd_ >= 0) ::close(fd_);  // closing the file lets its lock go
  fd_ = -1;
}

TLearnerLock::TResult TLearnerLock::Acquire(const std::string& lock_file, std::uint64_t slot,
                                            bool make_folders) {
  Release();
  if (make_folders)
    for (std::size_t pos = lock_file.find('/', 1); pos != std::string::npos;
         pos = lock_file.find('/', pos + 1))
      ::mkdir(lock_file.substr(0, pos).c_str(), 0700);
  const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return TResult::NoLockFile;
  // A lock of the open file rather than of the process: a second store opened
  // in this same process meets it too, and closing any other descriptor of
  // the file does not let it go.
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(slot);
  range.l_len = 1;
  if (::fcntl(fd, F_OFD_SETLK, &range) != 0) {
    const bool busy = errno == EAGAIN || errno == EACCES;
    ::close(fd);
    return busy ? TResult::HeldElsewhere : TResult::NoLockFile;
  }
  fd_ = fd;
  return TResult::Held;
}

std::uint64_t LockSlot(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash & ((1ull << 62) - 1);
}

}  // namespace drovane
