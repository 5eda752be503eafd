#include "support/temp_dir.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tkz::testing {

const std::string& test_lock_directory() {
  static const std::string path = [] {
    std::filesystem::create_directories(TKZ_TEST_LOCK_DIR);
    return std::string(TKZ_TEST_LOCK_DIR);
  }();
  return path;
}

namespace {

// Some tests hand their directory to a process that has given up root; it
// must be able to reach it.  A build tree below a private home directory
// is out of its reach, and such a tree's tests use the system's temporary
// directory instead (removed all the same).
bool every_user_reaches(const std::filesystem::path& dir) {
  for (std::filesystem::path p = dir; !p.empty(); p = p.parent_path()) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
    if (p == p.root_path()) break;
  }
  return true;
}

const std::string& scratch_base() {
  static const std::string base = [] {
    std::filesystem::create_directories(TKZ_TEST_TMP_DIR);
    return every_user_reaches(TKZ_TEST_TMP_DIR) ? std::string(TKZ_TEST_TMP_DIR)
                                                : std::string(P_tmpdir);  // not TMPDIR, which the tests set
  }();
  return base;
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = scratch_base() + "/tkz-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string TempDir::read(const std::string& name) const {
  std::ifstream in(file(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempDir::exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

}  // namespace tkz::testing
