// The virtual clock kept in a file.  The host's own clock is never set here:
// the tests may run with the privilege to do so.
#include "platform/posix/posix_clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>
#include <optional>
#include <string>

#include "platform/civil_time.h"
#include "platform/posix/posix_time.h"
#include "support/printers.h"
#include "support/temp_dir.h"
#include "support/time_zone.h"

namespace tkz {
namespace {

using testing::TempDir;

// Local time in Tokyo (no daylight saving time) for every test here.
class FileClock : public ::testing::Test {
 protected:
  testing::TimeZone tokyo_{"JST-9"};

  // The file's offset, or nullopt when it is not one line with a number.
  std::optional<int64_t> offset_in(const std::string& name) const {
    const std::string text = dir_.read(name);
    if (text.empty() || text.back() != '\n') return std::nullopt;
    return std::stoll(text);
  }

  // Microseconds that the local fields stand for on the UTC scale of the
  // helpers (JST is UTC+9).
  static Micros local_micros(Micros utc) { return utc + 9 * 3600 * kMicrosPerSecond; }

  TempDir dir_;
};

TEST_F(FileClock, ReadsLocalTimeOfRealTimePlusTheOffset) {
  const Micros offset = -3 * kMicrosPerDay + 1234567;
  PosixClock clock(dir_.file("clock"), offset);
  const Micros before = realtime_micros();
  const DateFields date = clock.date();
  const TimeFields time = clock.time();
  const Micros after = realtime_micros();

  const Micros shown = micros_of(date, time);
  EXPECT_GE(shown, local_micros(before + offset) - 10'000);
  EXPECT_LE(shown, local_micros(after + offset));
  EXPECT_EQ(date.day_of_week, date_of(shown).day_of_week);
  EXPECT_FALSE(dir_.exists("clock"));  // reading writes nothing
}

TEST_F(FileClock, SetTimeWritesTheOffsetThatShowsTheTimeSet) {
  PosixClock clock(dir_.file("clock"), 0);
  const DateFields today = clock.date();
  const Micros before = realtime_micros();
  ASSERT_TRUE(clock.set_time(TimeFields{23, 59, 58, 50}).ok());

  const std::optional<int64_t> offset = offset_in("clock");
  ASSERT_TRUE(offset);
  EXPECT_EQ(*offset, clock.offset());
  // A fresh clock over the file (the next run) shows it.
  PosixClock next_run(dir_.file("clock"), *offset);
  const TimeFields time = next_run.time();
  const DateFields date = next_run.date();
  const Micros after = realtime_micros();
  const Micros shown = micros_of(date, time);
  const Micros set = micros_of(today, TimeFields{23, 59, 58, 50});
  // The time set as of the setting's own clock read, and run on since by
  // no more than the real time that passed (however loaded the machine).
  EXPECT_GE(shown, set);
  EXPECT_LE(shown, set + (after - before));
}

TEST_F(FileClock, SetDateKeepsTheTimeOfDay) {
  PosixClock clock(dir_.file("clock"), 0);
  const Micros before = micros_of(clock.date(), clock.time());
  ASSERT_TRUE(clock.set_date(DateFields{29, 2, 2000, 0}).ok());
  const DateFields date = clock.date();
  EXPECT_EQ(date, (DateFields{29, 2, 2000, 2}));  // a Tuesday
  const Micros in_day_before = before % kMicrosPerDay;
  const Micros in_day_after = micros_of(date, clock.time()) % kMicrosPerDay;
  // Unless midnight passed between the two readings.
  if (in_day_after > in_day_before) {
    EXPECT_LT(in_day_after - in_day_before, 200'000);
  }
  ASSERT_TRUE(offset_in("clock"));
}

TEST_F(FileClock, SetDateKeepsTheLocalTimeOfDayAcrossDaylightSavingTime) {
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  PosixClock clock(dir_.file("clock"), 0);
  for (const DateFields& date : {DateFields{15, 7, 2000, 0}, DateFields{15, 1, 2001, 0}, DateFields{15, 7, 2001, 0}}) {
    const TimeFields before = clock.time();
    ASSERT_TRUE(clock.set_date(date).ok());
    const TimeFields after = clock.time();
    EXPECT_EQ(clock.date().month, date.month);
    // Unless a minute boundary passed between the readings.
    if (after.minute == before.minute) {
      EXPECT_EQ(after.hour, before.hour) << +date.month;
    }
  }
}

// Berlin's rule: on 29 March 1998 the clocks went from 02:00 to 03:00.
TEST_F(FileClock, SetDateRefusesADayOnWhichTheTimeOfDayDoesNotExist) {
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  // 2001-06-15 02:30:00.2 CEST is 00:30:00.2 UTC: the clock shows 02:30:00
  // for most of a second.
  const Micros shown = micros_of(DateFields{15, 6, 2001, 0}, TimeFields{0, 30, 0, 20});
  dir_.write("clock", "42\n");
  PosixClock clock(dir_.file("clock"), shown - realtime_micros());
  const int64_t offset = clock.offset();
  const Status status = clock.set_date(DateFields{29, 3, 1998, 0});
  if (clock.time().second != 0) GTEST_SKIP() << "the test machine is too slow";
  EXPECT_EQ(status.error(), EDOM);
  EXPECT_EQ(status.reason(), "02:30:00 does not exist on 1998-03-29 in the local time zone");
  EXPECT_EQ(status.reason(true), "1998-03-29 には 02:30:00 という時刻がありません");
  EXPECT_EQ(clock.offset(), offset);
  EXPECT_EQ(dir_.read("clock"), "42\n");

  // The day after, the same time of day exists and is kept.
  ASSERT_TRUE(clock.set_date(DateFields{30, 3, 1998, 0}).ok());
  EXPECT_EQ(clock.date(), (DateFields{30, 3, 1998, 1}));
  EXPECT_EQ(clock.time().hour, 2);
  EXPECT_EQ(clock.time().minute, 30);
}

TEST_F(FileClock, RefusesWhatDosRefusesAndChangesNothing) {
  dir_.write("clock", "42\n");
  PosixClock clock(dir_.file("clock"), 42);
  const DateFields invalid_dates[] = {
      {1, 1, 1979, 0},  {1, 1, 2100, 0},  {0, 1, 1998, 0},  {32, 1, 1998, 0}, {1, 0, 1998, 0},
      {1, 13, 1998, 0}, {29, 2, 1999, 0}, {30, 2, 2000, 0}, {29, 2, 2100, 0}, {31, 4, 1998, 0},
  };
  for (const DateFields& d : invalid_dates) {
    EXPECT_EQ(clock.set_date(d).error(), EINVAL) << d.year << "-" << +d.month << "-" << +d.day;
  }
  const TimeFields invalid_times[] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 100}};
  for (const TimeFields& t : invalid_times) EXPECT_EQ(clock.set_time(t).error(), EINVAL);
  EXPECT_EQ(dir_.read("clock"), "42\n");
  EXPECT_EQ(clock.offset(), 42);

  // The edges DOS takes.
  EXPECT_TRUE(clock.set_date(DateFields{1, 1, 1980, 0}).ok());
  EXPECT_TRUE(clock.set_date(DateFields{31, 12, 2099, 0}).ok());
  EXPECT_TRUE(clock.set_date(DateFields{29, 2, 1996, 0}).ok());
}

TEST_F(FileClock, ReplacesTheFileAtOnceAndKeepsItsPermissions) {
  dir_.write("clock", "0\n");
  ASSERT_EQ(::chmod(dir_.file("clock").c_str(), 0640), 0);
  struct stat before;
  ASSERT_EQ(::stat(dir_.file("clock").c_str(), &before), 0);

  PosixClock clock(dir_.file("clock"), 0);
  ASSERT_TRUE(clock.set_time(TimeFields{12, 0, 0, 0}).ok());
  struct stat after;
  ASSERT_EQ(::stat(dir_.file("clock").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed over the old
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  // Nothing is left beside it.
  EXPECT_TRUE(write_clock_file(dir_.file("clock"), -5).ok());
  EXPECT_EQ(dir_.read("clock"), "-5\n");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) ++files, (void)entry;
  EXPECT_EQ(files, 1);
}

TEST_F(FileClock, LeftoversOfKilledWritersDoNotPileUp) {
  // A killed writer's new file (its process is gone) and one of an earlier
  // process that had our id; the file of a writer still at work stays.
  dir_.write("clock.99999999.new", "1\n");
  dir_.write("clock." + std::to_string(::getpid()) + ".new", "2\n");
  dir_.write("clock.1.new", "3\n");
  EXPECT_TRUE(write_clock_file(dir_.file("clock"), 9).ok());
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"clock", "clock.1.new"}));
  EXPECT_EQ(dir_.read("clock"), "9\n");
}

TEST_F(FileClock, AnOffsetAtTheEdgeOfItsTypeDoesNotOverflow) {
  EXPECT_EQ(PosixClock("clock", INT64_MAX).now(), INT64_MAX);
  EXPECT_LT(PosixClock("clock", INT64_MIN).now(), INT64_MIN / 2);
}

TEST_F(FileClock, AFileThatCannotBeWrittenIsRefusedWithTheReason) {
  // Under a regular file, where not even the superuser can create one.
  dir_.write("regular_file", "");
  const std::string paths[] = {dir_.file("regular_file") + "/clock", dir_.path()};
  for (const std::string& path : paths) {
    PosixClock clock(path, 7);
    for (const Status& status :
         {clock.check_settable(), clock.set_time(TimeFields{1, 2, 3, 4}), clock.set_date(DateFields{1, 2, 2003, 0})}) {
      EXPECT_FALSE(status.ok()) << path;
      EXPECT_NE(status.error(), EINVAL) << path;  // the host's refusal, not DOS's
      for (const std::string& reason : {status.reason(), status.reason(true)}) {
        EXPECT_NE(reason.find(path), std::string::npos) << reason;
        EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
      }
      EXPECT_NE(status.reason().find("the clock file"), std::string::npos) << status.reason();
      EXPECT_NE(status.reason(true).find("時計ファイル"), std::string::npos) << status.reason(true);
    }
    EXPECT_EQ(clock.offset(), 7);
  }
  EXPECT_EQ(dir_.read("regular_file"), "");
}

// A file system of its own, 64 KiB, mounted for the test and gone with it.
// Needs root; unmounted however the test ends.
class SmallDisk {
 public:
  explicit SmallDisk(const TempDir& dir) : path_(dir.file("small")) {
    std::filesystem::create_directory(path_);
    mounted_ = ::geteuid() == 0 &&
               std::system(("mount -t tmpfs -o size=64k tmpfs '" + path_ + "' 2>/dev/null").c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) (void)std::system(("umount '" + path_ + "'").c_str());
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Filled to the last block.
  void fill() const { (void)std::system(("dd if=/dev/zero of='" + path_ + "/fill' bs=4k 2>/dev/null").c_str()); }

 private:
  std::string path_;
  bool mounted_ = false;
};

TEST_F(FileClock, TheCheckHoldsTheRoomOfTheNewVersion) {
  SmallDisk disk(dir_);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
  {
    PosixClock clock(disk.file("clock"), 0);
    ASSERT_TRUE(clock.check_settable().ok());
    // The disk fills between the check and the setting (a call later).
    disk.fill();
    EXPECT_TRUE(clock.set_time(TimeFields{12, 0, 0, 0}).ok());
    EXPECT_TRUE(offset_in("small/clock").has_value());
  }
  // A clock that never sets leaves nothing of what it held.
  std::filesystem::remove(disk.file("fill"));
  {
    PosixClock unused(disk.file("clock"), 0);
    ASSERT_TRUE(unused.check_settable().ok());
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(disk.file(""))) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"clock"});
}

TEST_F(FileClock, ASettingKeepsALinkAndTheOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  std::filesystem::create_directory(dir_.file("real"));
  dir_.write("real/clock", "5\n");
  ASSERT_EQ(::chown(dir_.file("real/clock").c_str(), 1234, 5678), 0);
  std::filesystem::create_symlink("real/clock", dir_.file("clock"));
  PosixClock clock(dir_.file("clock"), 5);
  ASSERT_TRUE(clock.check_settable().ok());
  ASSERT_TRUE(clock.set_time(TimeFields{12, 0, 0, 0}).ok());
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.file("clock")));
  EXPECT_NE(dir_.read("real/clock"), "5\n");
  struct stat after;
  ASSERT_EQ(::stat(dir_.file("real/clock").c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, 1234u);
  EXPECT_EQ(after.st_gid, 5678u);
}

TEST_F(FileClock, TheCheckChangesNothing) {
  PosixClock missing(dir_.file("clock"), 0);
  EXPECT_TRUE(missing.check_settable().ok());
  EXPECT_FALSE(dir_.exists("clock"));

  dir_.write("clock", "-100\n");
  struct stat before, after;
  ASSERT_EQ(::stat(dir_.file("clock").c_str(), &before), 0);
  PosixClock existing(dir_.file("clock"), -100);
  EXPECT_TRUE(existing.check_settable().ok());
  ASSERT_EQ(::stat(dir_.file("clock").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(dir_.read("clock"), "-100\n");
}

}  // namespace
}  // namespace tkz
