// A simulated machine whose file writes can be cut short or fail: every
// call goes to the SimPlatform underneath, except writes and flushes to the
// files chosen.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string>

#include "platform/sim/sim_platform.h"

namespace tkz::testing {

// Passes the platform calls on to a simulated machine and lets writes and flushes go wrong on
// request. The choice of files is made by path when a file is opened, but a write or flush brings
// only a handle, so file_open notes the handles of matching files, file_write and file_sync look
// them up, and file_close forgets them. A fault must therefore be set before the program opens the
// file. The cap on the size of a write applies to all files.
class FaultyFiles final : public Platform {
 public:
  // Keeps a reference, so the simulated machine must outlive this object.
  explicit FaultyFiles(SimPlatform& sim) : sim_(sim) {}

  // Every write stores at most `bytes` bytes.
  void short_writes(std::size_t bytes) { max_write_ = bytes; }
  // Writes to, or flushes of, files opened later under a path that ends in
  // `suffix` fail.
  void fail_writes(std::string suffix) { write_suffix_ = std::move(suffix); }
  void fail_syncs(std::string suffix) { sync_suffix_ = std::move(suffix); }
  // Counts calls, not bytes, and includes the calls that failed.
  int writes() const { return writes_; }

  int file_open(const std::string& path, OpenMode mode, int* error) override {
    // The simulator opens the file first, so a file whose writes will fail is still created or
    // emptied as the mode asks. An open that it refuses leaves no mark.
    const int handle = sim_.file_open(path, mode, error);
    if (handle >= 0 && matches(path, write_suffix_)) failing_writes_.insert(handle);
    if (handle >= 0 && matches(path, sync_suffix_)) failing_syncs_.insert(handle);
    return handle;
  }
  int64_t file_write(int handle, const void* buffer, std::size_t size) override {
    ++writes_;
    // Nothing reaches the simulator, so the file keeps what it held before this call.
    if (failing_writes_.count(handle)) return -1;
    // With a cap of 3, a write of 10 bytes passes on 3, and the caller sees the simulator's count
    // and has to send the rest.
    return sim_.file_write(handle, buffer, std::min(size, max_write_));
  }
  // A marked handle is not flushed underneath at all.
  bool file_sync(int handle) override { return !failing_syncs_.count(handle) && sim_.file_sync(handle); }
  bool file_close(int handle) override {
    // The simulator may give the same number to a later file, which must not inherit the faults of
    // this one.
    failing_writes_.erase(handle);
    failing_syncs_.erase(handle);
    return sim_.file_close(handle);
  }

  // From here to end_program the calls pass through unchanged. A file marked to fail can still be
  // read, moved about in and truncated.
  TimeFields get_time() override { return sim_.get_time(); }
  DateFields get_date() override { return sim_.get_date(); }
  ClockStatus set_time(const TimeFields& t) override { return sim_.set_time(t); }
  ClockStatus set_date(const DateFields& d) override { return sim_.set_date(d); }
  ClockStatus check_clock_settable() override { return sim_.check_clock_settable(); }
  void console_write(std::string_view text) override { sim_.console_write(text); }
  std::optional<std::string> console_read_line(std::size_t max) override { return sim_.console_read_line(max); }
  std::optional<int> console_read_key() override { return sim_.console_read_key(); }
  uint16_t key_waiting() override { return sim_.key_waiting(); }
  uint16_t key_read() override { return sim_.key_read(); }
  bool break_requested() override { return sim_.break_requested(); }
  uint16_t port_init(int c, const SerialParams& p) override { return sim_.port_init(c, p); }
  uint16_t port_command(int c, const SerialParams& p) override { return sim_.port_command(c, p); }
  int port_waiting() override { return sim_.port_waiting(); }
  uint16_t port_send(uint8_t ch) override { return sim_.port_send(ch); }
  uint16_t port_receive(uint8_t& ch) override { return sim_.port_receive(ch); }
  int64_t file_read(int h, void* b, std::size_t s) override { return sim_.file_read(h, b, s); }
  int64_t file_seek(int h, int64_t o, int w) override { return sim_.file_seek(h, o, w); }
  bool file_truncate(int h, uint64_t s) override { return sim_.file_truncate(h, s); }
  bool file_info(int h, FileInfo& i) override { return sim_.file_info(h, i); }
  bool path_info(const std::string& p, FileInfo& i) override { return sim_.path_info(p, i); }
  int set_path_info(const std::string& p, int64_t t, uint32_t m) override { return sim_.set_path_info(p, t, m); }
  bool path_writable(const std::string& p) override { return sim_.path_writable(p); }
  int file_remove(const std::string& p) override { return sim_.file_remove(p); }
  int file_rename(const std::string& f, const std::string& t) override { return sim_.file_rename(f, t); }
  std::optional<std::vector<std::string>> list_directory(const std::string& p) override {
    return sim_.list_directory(p);
  }
  std::string current_directory() override { return sim_.current_directory(); }
  std::string error_text(int e) override { return sim_.error_text(e); }
  std::optional<std::string> get_env(const std::string& n) override { return sim_.get_env(n); }
  std::string own_path() override { return sim_.own_path(); }
  void end_program(int code) override { sim_.end_program(code); }

 private:
  // "bin/TKZ98.EXE" picks the copy in the target directory and spares the source under "src/". An
  // unset suffix matches no path; without that test it would match all of them.
  static bool matches(const std::string& path, const std::string& suffix) {
    return !suffix.empty() && path.size() >= suffix.size() &&
           path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
  }

  SimPlatform& sim_;
  // The largest possible size, so that min leaves a write whole until short_writes sets a cap.
  std::size_t max_write_ = std::numeric_limits<std::size_t>::max();
  std::string write_suffix_;
  std::string sync_suffix_;
  std::set<int> failing_writes_;
  std::set<int> failing_syncs_;
  int writes_ = 0;
};

}  // namespace tkz::testing
