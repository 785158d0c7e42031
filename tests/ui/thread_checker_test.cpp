// The thread checker binds at first use, so an object may be built on one thread and run on another,
// and fails loudly when a second thread uses it after that.
#include "ui/thread_checker.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(ThreadChecker, AnObjectBuiltOnOneThreadMayBeRunOnAnother) {
  ui::ThreadChecker checker;
  std::thread owner([&] {
    checker.Check("first use");
    checker.Check("second use");
  });
  owner.join();
  SUCCEED();
}

TEST(ThreadChecker, UseFromASecondThreadFailsLoudlyInDebugBuilds) {
  if (!ui::kCheckMisuse) GTEST_SKIP() << "checked in debug builds only";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ui::ThreadChecker checker;
  checker.Check("Thing::Open");
  EXPECT_DEATH(
      {
        std::thread other([&] { checker.Check("Thing::Send"); });
        other.join();
      },
      "Thing::Send called off its owner's thread");
}

}  // namespace
