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
  const Result<int> handle = files.open(dir.file("record"), OpenMode::write_truncate);
  ASSERT_TRUE(handle.ok()) << handle.error();
  const Result<std::size_t> written = files.write(*handle, "abcdef", 6);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(*written, 6u);
  EXPECT_TRUE(files.truncate(*handle, 3).ok());
  EXPECT_TRUE(files.sync(*handle).ok());
  const Result<FileInfo> info = files.info(*handle);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->size, 3u);
  EXPECT_TRUE(files.close(*handle).ok());

  EXPECT_EQ(files.close(*handle).error(), EBADF);  // closed already
  EXPECT_EQ(files.path_info(dir.file("missing")).error(), ENOENT);
  EXPECT_TRUE(files.path_info(dir.file("record")).ok());
  EXPECT_EQ(files.read(*handle, nullptr, 0).error(), EBADF);  // a read says why too
  EXPECT_EQ(files.list_directory(dir.file("missing")).error(), ENOENT);
}

TEST(HostFiles, ASyncThatCannotBeDoneSaysWhy) {
  HostFiles files;
  const Result<int> handle = files.open("/dev/null", OpenMode::append);
  ASSERT_TRUE(handle.ok());
  EXPECT_EQ(files.sync(*handle).error(), EINVAL);  // a device without a disk behind it
  EXPECT_TRUE(files.close(*handle).ok());
}

}  // namespace
}  // namespace tkz
