// What a power cut keeps of the host's files: only what was flushed, and
// the names a flush of their directory has seen.
#include "platform/sim/power_cut.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/posix/host_files.h"
#include "platform/posix/posix_clock.h"
#include "support/temp_dir.h"

namespace tkz {
namespace {

using testing::TempDir;
using Files = std::map<std::string, std::string>;

// Writes `text` to a new file named `name`, flushing it or not, and renames
// it over "f".
void replace(FileSystem& files, const TempDir& dir, const std::string& text, bool flush) {
  const Result<Replacement> fresh = files.create_replacement(dir.file("f"), std::nullopt);
  ASSERT_TRUE(fresh.ok());
  const int fd = fresh->handle;
  const Result<std::size_t> written = files.write(fd, text.data(), text.size());
  ASSERT_TRUE(written.ok());
  ASSERT_EQ(*written, text.size());
  if (flush) {
    ASSERT_TRUE(files.sync(fd).ok());
  }
  ASSERT_TRUE(files.close(fd).ok());
  ASSERT_TRUE(files.rename(fresh->name, dir.file("f")).ok());
}

TEST(PowerCut, KeepsWhatWasFlushedAndTheNamesItsDirectoryFlushSaw) {
  TempDir dir;
  dir.write("f", "old");
  PowerCut cut(dir.path());
  HostFiles host;
  PowerCut::Files files(host, cut);
  replace(files, dir, "new", true);
  // Created, flushed, renamed, the directory flushed.
  ASSERT_EQ(cut.events(), 4u);
  EXPECT_EQ(cut.after(0), (Files{{"f", "old"}}));
  EXPECT_EQ(cut.after(2), (Files{{"f", "old"}}));  // flushed, but under its own name
  EXPECT_EQ(cut.after(3), (Files{{"f", "old"}}));  // renamed, the directory not yet flushed
  EXPECT_EQ(cut.after(4), (Files{{"f", "new"}}));

  // Never flushed: the name survives, the data does not.
  replace(files, dir, "newer", false);
  EXPECT_EQ(cut.after(cut.events()), (Files{{"f", ""}}));
  EXPECT_EQ(dir.read("f"), "newer");
  cut.reset(4);
  EXPECT_EQ(dir.read("f"), "new");
}

TEST(PowerCut, TheClockFileIsTheOldOrTheNewOffsetAtEveryInstant) {
  TempDir dir;
  dir.write("clock", "42\n");
  PowerCut cut(dir.path());
  ASSERT_TRUE(write_clock_file(dir.file("clock"), -5, cut.durability()).ok());
  ASSERT_GT(cut.events(), 0u);
  for (std::size_t n = 0; n <= cut.events(); ++n) {
    const std::string kept = cut.after(n).at("clock");
    EXPECT_TRUE(kept == "42\n" || kept == "-5\n") << n << ": " << kept;
  }
  // Once written, the new offset outlives the power switch.
  EXPECT_EQ(cut.after(cut.events()).at("clock"), "-5\n");
}

}  // namespace
}  // namespace tkz
