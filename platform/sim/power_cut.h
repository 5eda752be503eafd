// A power cut at any instant, worked out afterwards.
//
// The recorder stands where the files are flushed and follows every name
// created, renamed or removed in one directory.  What a power cut keeps is
// what was flushed: a file's data as it stood at its last flush (nothing,
// for a file never flushed), and the directory's names as they stood at
// its last flush, so that a rename or a new file not followed by a flush
// of its directory is lost too.  `after(n)` gives the directory as a cut
// after the first n recorded events would leave it; `reset(n)` puts the
// directory into that state, as the machine would find it on the next
// boot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/posix/durability.h"

namespace tkz {

class PowerCut final : public Durability {
 public:
  // The files now in `dir` (not its subdirectories) count as flushed.
  explicit PowerCut(std::string dir);

  int sync_file(int fd) override;
  int sync_directory_of(const std::string& path) override;
  void created(const std::string& path, int fd) override;
  void renamed(const std::string& from, const std::string& to) override;
  void removed(const std::string& path) override;

  // Events recorded so far: each flush, creation, rename and removal in
  // the directory.
  std::size_t events() const { return events_.size(); }
  // The directory's files by name, with their contents, after a power cut
  // that came right after the first `count` events.
  std::map<std::string, std::string> after(std::size_t count) const;
  // Makes the directory hold what after(count) says, and nothing else.
  void reset(std::size_t count) const;

 private:
  enum class Kind { flushed, created, renamed, removed, directory_flushed };
  struct Event {
    Kind kind;
    std::string name;     // created, renamed (from), removed
    std::string to;       // renamed
    int file = -1;        // flushed, created: which file
    std::string content;  // flushed
  };

  // The name of `path` in the directory, or "" when it is elsewhere.
  std::string name_in_dir(const std::string& path) const;
  // The file that `fd` is open on, by the order in which it became known.
  int file_of(int fd);

  std::string dir_;
  std::map<std::string, int> initial_names_;
  std::vector<std::string> initial_contents_;
  std::map<std::pair<uint64_t, uint64_t>, int> files_;  // (device, inode) to file
  int next_file_ = 0;
  std::vector<Event> events_;
};

}  // namespace tkz
