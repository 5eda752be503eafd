// Runs the built installer as a user would: in a directory of the test's
// choosing, with the answers on standard input and a chosen environment.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tkz::testing {

struct ProgramResult {
  int status = -1;  // the exit status, -1 when a signal ended it
  std::string output;
  std::string errors;
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `scratch` is a directory for the input and output files.
inline ProgramResult run_tkzsetup_program(const std::string& cwd, const std::string& input,
                                          const std::vector<std::string>& env, const std::string& scratch) {
  const std::string in_path = scratch + "/stdin";
  const std::string out_path = scratch + "/stdout";
  const std::string err_path = scratch + "/stderr";
  std::ofstream(in_path, std::ios::binary) << input;

  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const std::string program = TKZ_BIN_DIR "/tkzsetup";
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(in_path.c_str(), O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::alarm(30);  // a program that waits for ever is killed, not waited for
    ::execve(argv[0], argv, envp.data());
    ::_exit(127);
  }
  int wait_status = 0;
  ::waitpid(pid, &wait_status, 0);
  ProgramResult result;
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  result.output = slurp(out_path);
  result.errors = slurp(err_path);
  return result;
}

}  // namespace tkz::testing
