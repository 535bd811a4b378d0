#include <gtest/gtest.h>

#include "formats/instance_lock.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

TEST(InstanceLockTest, SecondHolderIsRefusedUntilTheFirstReleases) {
  test::TempDir dir;
  InstanceLock a, b;
  EXPECT_EQ(a.Acquire("M32VN_NOVA26_MAIN", dir.path()), InstanceLock::Result::Acquired);
  EXPECT_EQ(b.Acquire("M32VN_NOVA26_MAIN", dir.path()), InstanceLock::Result::HeldElsewhere);
  EXPECT_EQ(b.Acquire("OTHER_GAME", dir.path()), InstanceLock::Result::Acquired);
  a.Release();
  InstanceLock c;
  EXPECT_EQ(c.Acquire("M32VN_NOVA26_MAIN", dir.path()), InstanceLock::Result::Acquired);
  // No name: no single-instance check at all.
  InstanceLock d, e;
  EXPECT_EQ(d.Acquire("", dir.path()), InstanceLock::Result::Acquired);
  EXPECT_EQ(e.Acquire("", dir.path()), InstanceLock::Result::Acquired);
}

TEST(InstanceLockTest, NamesCannotLeaveTheFolder) {
  EXPECT_EQ(InstanceLock::FileNameFor("../x/y"), "m32vn-%2E%2E%2Fx%2Fy.lock");
  EXPECT_EQ(InstanceLock::FileNameFor("A_b-9"), "m32vn-A_b-9.lock");
}

}  // namespace
}  // namespace m32vn
