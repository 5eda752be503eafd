// A power cut at any instant, worked out afterwards.
//
// The recorder follows every name created, renamed or removed in one
// directory and every flush.  What a power cut keeps is what was flushed:
// a file's data as it stood at its last flush (nothing, for a file never
// flushed), and the directory's names as they stood at its last flush, so
// that a rename or a new file not followed by a flush of its directory is
// lost too.  `after(n)` gives the directory as a cut after the first n
// recorded events would leave it; `reset(n)` puts the directory into that
// state, as the machine would find it on the next boot.
//
// The programs' files are recorded through the file system they use
// (PowerCut::Files wraps it); the host's own clock file, which the clock
// writes below the file system, through durability().
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/file_system_wrapper.h"
#include "platform/posix/durability.h"

namespace tkz {

class PowerCut {
 public:
  // The files now in `dir` (not its subdirectories) count as flushed.
  explicit PowerCut(std::string dir);
  PowerCut(const PowerCut&) = delete;
  PowerCut& operator=(const PowerCut&) = delete;

  // A file system whose changes and flushes `cut` records, over `target`.
  class Files final : public FileSystemWrapper {
   public:
    Files(FileSystem& target, PowerCut& cut) : FileSystemWrapper(target), cut_(cut) {}
    Result<int> open(const std::string& path, OpenMode mode) override;
    Status sync(int handle) override;
    Status remove(const std::string& path) override;
    Status rename(const std::string& from, const std::string& to) override;
    Status rename_now(const std::string& from, const std::string& to) override;
    Status flush_renames() override;
    Result<Replacement> create_replacement(const std::string& path, std::optional<uint32_t> mode) override;

   private:
    std::string absolute(const std::string& path);
    PowerCut& cut_;
    std::vector<std::string> unflushed_;  // renamed onto, directory not yet flushed
  };

  // The host's flushes, recorded: for what the host writes itself.
  Durability& durability() { return durability_; }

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
  class Recorder final : public Durability {
   public:
    explicit Recorder(PowerCut& cut) : cut_(cut) {}
    int sync_file(int fd) override;
    int sync_directory_of(const std::string& path) override;
    void created(const std::string& path, int fd) override { cut_.created(path, fd); }
    void renamed(const std::string& from, const std::string& to) override { cut_.renamed(from, to); }
    void removed(const std::string& path) override { cut_.removed(path); }

   private:
    PowerCut& cut_;
  };

  // What happened, as the recorder notes it.
  void flushed(int fd);
  void directory_flushed(const std::string& path);
  void created(const std::string& path, int fd);
  void renamed(const std::string& from, const std::string& to);
  void removed(const std::string& path);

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
  Recorder durability_{*this};
};

}  // namespace tkz
