/*
 * Checks how a DOS path is recognised, mapped onto a real directory tree under its drive's root,
 * and joined with a slash. The mapping finds existing names in any letter case, keeps the spelling
 * of names that are not there, and passes a path without a drive letter through as it stands.
 */
#include "platform/dos_path.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/sim/sim_platform.h"
#include "support/temp_dir.h"

namespace tkz::testing {
namespace {

TEST(DosPath, DriveLetterAndColonMakeADosPath) {
  for (const char* path : {"C:", "c:\\x", "Z:TOOLS"}) EXPECT_TRUE(is_dos_path(path)) << path;
  // Just one letter directly before the colon counts; CC: and 1: do not.
  for (const char* path : {"", "C", "1:", "/C:", "CC:\\", "relative"}) EXPECT_FALSE(is_dos_path(path)) << path;
}

TEST(DosPath, MapsOntoTheDriveDirectoryWhateverTheLetterCase) {
  TempDir dir;
  const std::string root = dir.file("c");
  std::filesystem::create_directories(root + "/Tools/bin");
  std::filesystem::create_directories(root + "/both");
  // both and BOTH have to be two directories, so this needs a case-sensitive file system.
  std::filesystem::create_directories(root + "/BOTH");
  dir.write("c/autoexec.bat", "");
  SimPlatform sim;
  sim.settings().drive_root('C') = root;
  // The same root with a slash at its end must not give a doubled one in the result.
  sim.settings().drive_root('E') = root + "/";

  const struct {
    const char* dos;
    std::string host;
  } cases[] = {
      {"C:\\AUTOEXEC.BAT", root + "/autoexec.bat"},
      {"c:\\tools\\BIN", root + "/Tools/bin"},
      {"C:\\TOOLS\\NEW.TXT", root + "/Tools/NEW.TXT"},  // a name to be created keeps its spelling
      {"C:\\NOPE\\X", root + "/NOPE/X"},
      {"C:\\", root},
      {"C:", root},
      {"C:TOOLS", root + "/Tools"},
      {"C:\\\\TOOLS\\.\\\\BIN\\", root + "/Tools/bin"},
      {"C:\\TOOLS\\..\\..\\..\\AUTOEXEC.BAT", root + "/autoexec.bat"},  // never above the root
      {"C:\\BOTH", root + "/BOTH"},  // an exact match wins
      {"C:\\both", root + "/both"},
      {"E:\\AUTOEXEC.BAT", root + "/autoexec.bat"},
      {"/usr/Local/BIN", "/usr/Local/BIN"},
      {"relative\\Name", "relative\\Name"},
  };
  for (const auto& c : cases) EXPECT_EQ(host_path(sim, c.dos), c.host) << c.dos;
  EXPECT_EQ(host_path(sim, "D:\\AUTOEXEC.BAT"), std::nullopt) << "a drive whose variable is unset";
}

TEST(DosPath, JoinsWithOneSlash) {
  EXPECT_EQ(join_host_path("/a", "b"), "/a/b");
  EXPECT_EQ(join_host_path("/a/", "b"), "/a/b");
  EXPECT_EQ(join_host_path("/", "b"), "/b");
}

}  // namespace
}  // namespace tkz::testing
