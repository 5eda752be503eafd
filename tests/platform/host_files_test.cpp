// The host's file operations answer 0 or the errno value of what failed,
// so that a caller can say why.
#include "platform/posix/host_files.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/temp_dir.h"

namespace tkz {
namespace {

TEST(HostFiles, OperationsAnswerZeroOrWhyTheyFailed) {
  testing::TempDir dir;
  HostFiles files;
  int error = 0;
  const int handle = files.open(dir.file("record"), OpenMode::write_truncate, &error);
  ASSERT_GE(handle, 0) << error;
  EXPECT_EQ(files.write(handle, "abcdef", 6), 6);
  EXPECT_EQ(files.truncate(handle, 3), 0);
  EXPECT_EQ(files.sync(handle), 0);
  FileInfo info;
  EXPECT_EQ(files.info(handle, info), 0);
  EXPECT_EQ(info.size, 3u);
  EXPECT_EQ(files.close(handle), 0);

  EXPECT_EQ(files.close(handle), EBADF);  // closed already
  EXPECT_EQ(files.path_info(dir.file("missing"), info), ENOENT);
  EXPECT_EQ(files.path_info(dir.file("record"), info), 0);
}

TEST(HostFiles, ASyncThatCannotBeDoneSaysWhy) {
  HostFiles files;
  const int handle = files.open("/dev/null", OpenMode::append, nullptr);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(files.sync(handle), EINVAL);  // a device without a disk behind it
  EXPECT_EQ(files.close(handle), 0);
}

}  // namespace
}  // namespace tkz
