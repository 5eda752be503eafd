// A fresh directory for one test, removed with everything in it afterwards.
// Every one is made inside the build tree (TKZ_TEST_TMP_DIR), so that a
// test run leaves nothing in /tmp even when it is killed.
#pragma once

#include <filesystem>
#include <string>

namespace tkz::testing {

// The lock directory the tests give the programs (TKZ_LOCK_DIR) and the
// port, in place of the host's /run/lock: made if missing.
const std::string& test_lock_directory();

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;  // empty when missing
  bool exists(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace tkz::testing
