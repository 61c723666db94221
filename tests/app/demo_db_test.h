// Test fixture: the demo database on the driver the test is instantiated
// with, the run's settings reset around each test, and the current directory
// a fresh output directory for the test's reports and logs.
#pragma once

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "app/run_settings.h"
#include "tests/app/survey_demo_data.h"
#include "tests/common/temp_dir.h"

namespace surveytest {

class DemoDbTest : public ::testing::TestWithParam<const char*> {
 protected:
  // Skips the test when the driver is not there.
  void SetUp() override {
    ASSERT_NE(getcwd(oldCwd_, sizeof oldCwd_), nullptr);
    const std::string why = MakeDemoDb(GetParam(), dbDir_.path(), &db_);
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(chdir(outDir_.path().c_str()), 0);
    RunSettings::Instance().Reset();
  }
  void TearDown() override {
    RunSettings::Instance().Reset();
    ASSERT_EQ(chdir(oldCwd_), 0);
  }

  TempDir dbDir_;
  TempDir outDir_;
  DemoDb db_;
  char oldCwd_[4096];
};

}  // namespace surveytest
