// A result holds a value or the failure that left none, never both.
#include "platform/status.h"

#include <gtest/gtest.h>

#include <string>

namespace tkz {
namespace {

TEST(Result, AFailureHasNoValueToGive) {
  const Result<std::string> made(std::string("42"));
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(*made, "42");
  EXPECT_EQ(made->size(), 2u);

  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Result<std::string> failed(Status::failed(ENOENT));
  EXPECT_EQ(failed.error(), ENOENT);
  const Result<std::string>& same = failed;
  EXPECT_DEATH((void)failed.value(), "value of a failed result");
  EXPECT_DEATH((void)*same, "value of a failed result");
  EXPECT_DEATH((void)failed->size(), "value of a failed result");
}

}  // namespace
}  // namespace tkz
