#include "support/temp_dir.h"

#include <stdlib.h>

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

TempDir::TempDir() {
  std::filesystem::create_directories(TKZ_TEST_TMP_DIR);
  std::string pattern = std::string(TKZ_TEST_TMP_DIR) + "/tkz-test-XXXXXX";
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
