// A serial port's lock file as another program left it: any text.  The PID
// read from it is never negative, is one the text spells out, and the
// text this program writes for that PID reads back as the same PID.  The
// file looked at in a lock directory is judged as its text says (a PID, a
// blank file a program may be about to write, or no lock at all), and is
// never changed by the look.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/posix/lock_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text = tkz::fuzz::as_text(data, size);
  const long pid = tkz::lock_file_pid(text);
  tkz::fuzz::require(pid >= 0);
  const tkz::LockText kind = tkz::lock_text_kind(text);
  tkz::fuzz::require((kind == tkz::LockText::pid) == (pid > 0));
  if (pid > 0) {
    tkz::fuzz::require(text.find(std::to_string(pid)) != std::string_view::npos);
    char written[32];
    std::snprintf(written, sizeof written, "%10ld\n", pid);
    tkz::fuzz::require(tkz::lock_file_pid(written) == pid);
  }

  const std::string directory = tkz::fuzz::scratch_directory();
  const std::string path = directory + "/LCK..fuzz";
  std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
  const int dir_fd = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  tkz::fuzz::require(dir_fd >= 0);
  const tkz::LockEntry entry = tkz::inspect_lock_entry(dir_fd, "LCK..fuzz", ::time(nullptr));
  ::close(dir_fd);
  using State = tkz::LockEntry::State;
  switch (kind) {
    case tkz::LockText::pid:
      // Held when its process lives, else stale: the text is its own, so
      // only a text longer than any lock file is judged otherwise.
      tkz::fuzz::require(entry.state == State::held ? entry.pid == pid : entry.state == State::stale);
      break;
    case tkz::LockText::blank:
      // Just made: a program may be about to write its PID into it (a blank
      // text beyond any lock file's length is none).
      tkz::fuzz::require(entry.state == State::held || (size > 64 && entry.state == State::stale));
      tkz::fuzz::require(entry.pid == 0);
      break;
    case tkz::LockText::none:
      tkz::fuzz::require(entry.state == State::stale && !entry.why.empty());
      break;
  }
  std::ifstream in(path, std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  tkz::fuzz::require(after == text);
  return 0;
}
