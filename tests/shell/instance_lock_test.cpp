/*
 * Checks that a named lock in a folder has one holder at a time and that its file does not outlive
 * it. Each test works in its own temporary folder, which is both where the locks meet and what is
 * counted for leftovers. Acquire takes a name until Release or the end of the object, while Probe
 * just asks whether the name is free.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

#include "formats/instance_lock.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

TEST(InstanceLockTest, SecondHolderIsRefusedUntilTheFirstReleases) {
  test::TempDir dir;
  InstanceLock a, b;
  EXPECT_EQ(a.Acquire("M32VN_NOVA26_MAIN", dir.path()), InstanceLock::Result::Acquired);
  EXPECT_EQ(b.Acquire("M32VN_NOVA26_MAIN", dir.path()), InstanceLock::Result::HeldElsewhere);
  // A refusal leaves the object unused, and locks under different names do not hinder each other.
  EXPECT_EQ(b.Acquire("OTHER_GAME", dir.path()), InstanceLock::Result::Acquired);
  a.Release();
  InstanceLock c;
  EXPECT_EQ(c.Acquire("M32VN_NOVA26_MAIN", dir.path()), InstanceLock::Result::Acquired);
  // No name: no single-instance check at all.
  InstanceLock d, e;
  EXPECT_EQ(d.Acquire("", dir.path()), InstanceLock::Result::Acquired);
  EXPECT_EQ(e.Acquire("", dir.path()), InstanceLock::Result::Acquired);
}

// Lock files go with their locks: released, they are removed; a probe creates none and
// removes one that no holder keeps (left by a holder that was killed).
TEST(InstanceLockTest, LockFilesGoWithTheirLocks) {
  test::TempDir dir;
  // Counts the entries of the folder; the empty braces stand for the end iterator.
  auto count = [&] { return std::distance(std::filesystem::directory_iterator(dir.path()), {}); };
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(InstanceLock::Probe("PROBE" + std::to_string(i), dir.path()), InstanceLock::Result::Acquired);
    InstanceLock l;
    ASSERT_EQ(l.Acquire("NAME" + std::to_string(i), dir.path()), InstanceLock::Result::Acquired);
    EXPECT_EQ(InstanceLock::Probe("NAME" + std::to_string(i), dir.path()), InstanceLock::Result::HeldElsewhere);
  }
  EXPECT_EQ(count(), 0);
  {
    InstanceLock held;
    ASSERT_EQ(held.Acquire("HELD", dir.path()), InstanceLock::Result::Acquired);
    EXPECT_EQ(count(), 1);
  }
  EXPECT_EQ(count(), 0) << "released when its holder ends";
  // An empty file planted by hand stands for a leftover: the file's existence alone does not count
  // as a held lock.
  dir.Write(InstanceLock::FileNameFor("LEFT"), "");
  EXPECT_EQ(InstanceLock::Probe("LEFT", dir.path()), InstanceLock::Result::Acquired);
  EXPECT_EQ(count(), 0);
}

TEST(InstanceLockTest, NamesCannotLeaveTheFolder) {
  // Dots and slashes become percent codes, while letters, digits, '_' and '-' stay as they are.
  EXPECT_EQ(InstanceLock::FileNameFor("../x/y"), "m32vn-%2E%2E%2Fx%2Fy.lock");
  EXPECT_EQ(InstanceLock::FileNameFor("A_b-9"), "m32vn-A_b-9.lock");
}

}  // namespace
}  // namespace m32vn
