#include "tkz98/file_names.h"

#include <string>

#include "tkz98/run_state.h"

namespace tkz {
namespace {

// The extension of the last path component gives way to `extension`; a
// '.' in a directory name is no extension, and a name without one gets
// `extension` appended.
std::string beside_program(const std::string& program, const char* extension) {
  const std::size_t name_start = program.find_last_of('/') + 1;  // 0 when there is no '/'
  const std::size_t dot = program.find_last_of('.');
  const std::size_t end = dot != std::string::npos && dot >= name_start ? dot : program.size();
  return program.substr(0, end) + extension;
}

// The same name in `directory` instead of beside the program: an installed
// program's own directory is seldom one it may write.
std::string in_directory(const std::string& directory, const std::string& path) {
  const std::string name = path.substr(path.find_last_of('/') + 1);
  return directory.ends_with('/') ? directory + name : directory + "/" + name;
}

}  // namespace

void derive_file_names(RunState& run) {
  const std::string program = run.platform.own_path();
  run.history_path = beside_program(program, ".HIS");
  run.log_path = beside_program(program, ".LOG");
  // The state directory in force: TKZ_STATE_DIR, which the host checked
  // before the program started, else an installed build's default.
  if (const auto state_dir = run.platform.host_settings().state_dir) {
    run.history_path = in_directory(*state_dir, run.history_path);
    run.log_path = in_directory(*state_dir, run.log_path);
  }
}

}  // namespace tkz
