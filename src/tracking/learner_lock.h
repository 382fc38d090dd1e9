// TLearnerLock, for the tracking stores of both players: the advisory lock
// that says a learner's tracking is open in a player. It is one byte of a
// lock file beside the store, held by an open file of this player: the system
// lets it go when the player ends, however it ends, so that a crash leaves no
// learner locked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace drovane {

class TLearnerLock {
 public:
  enum class TResult {
    Held,           // this player holds it now
    HeldElsewhere,  // another player (or another open store of this one) holds it
    NoLockFile,     // the lock file cannot be had (no folder yet, a read-only folder)
  };

  TLearnerLock() = default;
  ~TLearnerLock();
  TLearnerLock(const TLearnerLock&) = delete;
  TLearnerLock& operator=(const TLearnerLock&) = delete;

  // Lets any lock held go, then takes byte slot of lock_file (a file-system
  // name), creating the file with mode 0600 when missing, and with
  // make_folders its missing folders with mode 0700.
  TResult Acquire(const std::string& lock_file, std::uint64_t slot, bool make_folders = false);
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The slot of a text in a lock file shared by many learners: a 62-bit hash,
// so that two different texts share a slot only by a chance too small to matter.
std::uint64_t LockSlot(std::string_view text);

}  // namespace drovane
