// The learner lock: held by one open lock file at a time, across processes
// and within one, and let go by the end of its holder however it ends.
#include "tracking/learner_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace drovane {
namespace {

using testing_support::TempDir;
using TResult = TLearnerLock::TResult;

TEST(LearnerLockTest, OneHolderPerSlotUntilItLetsGo) {
  const TempDir temp;
  const std::string file = temp / "store.lock";
  TLearnerLock first, second;
  EXPECT_EQ(first.Acquire(file, 7), TResult::Held);
  EXPECT_EQ(second.Acquire(file, 7), TResult::HeldElsewhere);
  EXPECT_FALSE(second.Held());
  EXPECT_EQ(second.Acquire(file, 8), TResult::Held);  // another learner
  first.Release();
  EXPECT_EQ(second.Acquire(file, 7), TResult::Held);  // and the first slot is let go by the new acquire
  EXPECT_EQ(first.Acquire(file, 8), TResult::Held);
  EXPECT_EQ(first.Acquire(temp / "missing/store.lock", 1), TResult::NoLockFile);
  EXPECT_EQ(first.Acquire(temp / "made/here/store.lock", 1, true), TResult::Held);
}

TEST(LearnerLockTest, AHolderThatIsKilledLetsGo) {
  const TempDir temp;
  const std::string file = temp / "store.lock";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    TLearnerLock lock;
    const char answer = lock.Acquire(file, LockSlot("learner")) == TResult::Held ? 'y' : 'n';
    (void)!::write(ready[1], &answer, 1);
    for (;;) ::pause();
  }
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  TLearnerLock lock;
  EXPECT_EQ(lock.Acquire(file, LockSlot("learner")), TResult::HeldElsewhere);
  EXPECT_EQ(lock.Acquire(file, LockSlot("other learner")), TResult::Held);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_EQ(lock.Acquire(file, LockSlot("learner")), TResult::Held);
  ::close(ready[0]);
  ::close(ready[1]);
}

}  // namespace
}  // namespace drovane
