/*
 * Records file changes as a list of events and replays the start of it to work out what a power
 * cut would leave. Files passes each operation on first and notes it in the shared PowerCut only
 * when it succeeded, so a failed flush keeps nothing. Files go by number, not name, so contents
 * follow a file through renames. The constructor takes the starting state and must run before the
 * changes to be recorded.
 */
#include "platform/sim/power_cut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/posix/host_files.h"

namespace tkz {
namespace {

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

PowerCut::PowerCut(std::string dir) : dir_(std::move(dir)) {
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    if (!entry.is_regular_file()) continue;
    struct stat st;
    if (::stat(entry.path().c_str(), &st) != 0) continue;
    // The number must equal the index in initial_contents_, where after() looks it up, so entries
    // are skipped before a number is taken.
    const int file = next_file_++;
    files_[{st.st_dev, st.st_ino}] = file;
    initial_names_[entry.path().filename().string()] = file;
    initial_contents_.push_back(read_whole(entry.path().string()));
  }
}

std::string PowerCut::name_in_dir(const std::string& path) const {
  // Compared as text, so `path` has to spell the directory just as the constructor was given it.
  if (directory_of(path) != dir_) return {};
  return path.substr(dir_.size() + 1);
}

int PowerCut::file_of(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  const auto key = std::make_pair(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
  const auto found = files_.find(key);
  if (found != files_.end()) return found->second;
  const int file = next_file_++;
  files_[key] = file;
  return file;
}

// Noted wherever the file lies; after() shows the content only if a kept name leads to its number.
void PowerCut::flushed(int fd) {
  // The descriptor may be open for writing only: read the file anew.
  Event event{Kind::flushed, {}, {}, file_of(fd), read_whole("/proc/self/fd/" + std::to_string(fd))};
  events_.push_back(std::move(event));
}

void PowerCut::directory_flushed(const std::string& path) {
  if (directory_of(path) == dir_) events_.push_back({Kind::directory_flushed, {}, {}, -1, {}});
}

void PowerCut::created(const std::string& path, int fd) {
  const std::string name = name_in_dir(path);
  if (name.empty()) return;
  // A new file: its inode may be one a removed file had.
  struct stat st;
  if (::fstat(fd, &st) != 0) return;
  // Forgetting the old number makes file_of() hand out a new one. Otherwise this creation would
  // clear the removed file's content in after(), though its name is kept until the directory is
  // flushed.
  files_.erase({st.st_dev, st.st_ino});
  events_.push_back({Kind::created, name, {}, file_of(fd), {}});
}

void PowerCut::renamed(const std::string& from, const std::string& to) {
  const std::string a = name_in_dir(from), b = name_in_dir(to);
  if (a.empty() || b.empty()) return;
  events_.push_back({Kind::renamed, a, b, -1, {}});
}

void PowerCut::removed(const std::string& path) {
  const std::string name = name_in_dir(path);
  if (!name.empty()) events_.push_back({Kind::removed, name, {}, -1, {}});
}

int PowerCut::Recorder::sync_file(int fd) {
  const int error = Durability::sync_file(fd);
  if (error == 0) cut_.flushed(fd);
  return error;
}

int PowerCut::Recorder::sync_directory_of(const std::string& path) {
  const int error = Durability::sync_directory_of(path);
  if (error == 0) cut_.directory_flushed(path);
  return error;
}

std::string PowerCut::Files::absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  return current_directory() + "/" + path;
}

Result<int> PowerCut::Files::open(const std::string& path, OpenMode mode) {
  // Has to be asked before the open, which would itself make the file and hide that it was
  // missing.
  const bool creates = mode != OpenMode::read && mode != OpenMode::read_write && path_info(path).error() == ENOENT;
  Result<int> handle = FileSystemWrapper::open(path, mode);
  if (handle.ok() && creates) cut_.created(absolute(path), *handle);
  return handle;
}

Status PowerCut::Files::sync(int handle) {
  Status synced = FileSystemWrapper::sync(handle);
  if (synced.ok()) cut_.flushed(handle);
  return synced;
}

Status PowerCut::Files::remove(const std::string& path) {
  Status removed = FileSystemWrapper::remove(path);
  if (removed.ok()) cut_.removed(absolute(path));
  return removed;
}

Status PowerCut::Files::rename(const std::string& from, const std::string& to) {
  Status renamed = FileSystemWrapper::rename(from, to);
  if (renamed.ok()) {
    cut_.renamed(absolute(from), absolute(to));
    // A second event, so a cut between the two still finds the old names.
    cut_.directory_flushed(absolute(to));
  }
  return renamed;
}

Status PowerCut::Files::rename_now(const std::string& from, const std::string& to) {
  Status renamed = FileSystemWrapper::rename_now(from, to);
  if (renamed.ok()) {
    cut_.renamed(absolute(from), absolute(to));
    // Only remembered here: a cut loses the new name until its directory is flushed.
    unflushed_.push_back(absolute(to));
  }
  return renamed;
}

Status PowerCut::Files::flush_renames() {
  Status flushed = FileSystemWrapper::flush_renames();
  if (flushed.ok()) {
    std::vector<std::string> done;
    for (const std::string& path : unflushed_) {
      const std::string dir = directory_of(path);
      // One flush covers a whole directory, so renames onto /d/a and /d/b add a single event.
      if (std::find(done.begin(), done.end(), dir) != done.end()) continue;
      done.push_back(dir);
      cut_.directory_flushed(path);
    }
  }
  unflushed_.clear();
  return flushed;
}

Result<Replacement> PowerCut::Files::create_replacement(const std::string& path, std::optional<uint32_t> mode) {
  Result<Replacement> replacement = FileSystemWrapper::create_replacement(path, mode);
  // Noted under the replacement's own name, so that a later rename from it finds the file in
  // after().
  if (replacement.ok()) cut_.created(absolute(replacement->name), replacement->handle);
  return replacement;
}

// Replays names and contents apart and joins them at the end. Say "a" starts as "old", and the
// events are: "t" created, "t" flushed with "new", "t" renamed to "a", directory flushed. after(3)
// still gives "a" as "old", since `kept` has not moved; after(4) gives "new". Without the content
// flush, the last state would hold "a" empty.
std::map<std::string, std::string> PowerCut::after(std::size_t count) const {
  std::map<std::string, int> names = initial_names_;  // as the directory holds them now
  std::map<std::string, int> kept = initial_names_;   // as its last flush left them
  std::map<int, std::string> flushed;
  for (std::size_t i = 0; i < initial_contents_.size(); ++i) flushed[static_cast<int>(i)] = initial_contents_[i];
  for (std::size_t i = 0; i < count && i < events_.size(); ++i) {
    const Event& e = events_[i];
    switch (e.kind) {
      case Kind::flushed: flushed[e.file] = e.content; break;
      case Kind::created:
        names[e.name] = e.file;
        flushed[e.file].clear();
        break;
      case Kind::renamed:
        // Without this check, names[e.name] would insert an unknown name with number 0, which
        // belongs to a real file.
        if (names.count(e.name)) {
          names[e.to] = names[e.name];
          names.erase(e.name);
        }
        break;
      case Kind::removed: names.erase(e.name); break;
      case Kind::directory_flushed: kept = names; break;
    }
  }
  std::map<std::string, std::string> files;
  for (const auto& [name, file] : kept) files[name] = flushed[file];
  return files;
}

// Changes the directory with plain file calls that are not recorded, so the events stay as they
// were and one recording can be reset to one count after another.
void PowerCut::reset(std::size_t count) const {
  const std::map<std::string, std::string> files = after(count);
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    if (entry.is_regular_file() && !files.count(entry.path().filename().string())) {
      std::filesystem::remove(entry.path());
    }
  }
  for (const auto& [name, content] : files) {
    std::ofstream(dir_ + "/" + name, std::ios::binary | std::ios::trunc) << content;
  }
}

}  // namespace tkz
