/*
 * Checks how the history record and the log beside it are read, changed and written back, down to
 * the bytes, owner and mode of the files. The usual path is to put a file in a scratch directory,
 * let read_history fill run.history and run.failure_count, change them, call write_history_and_log
 * and compare what is on disk and on the console. File faults are set between these steps, so
 * their place decides whether the reading or the writing meets them. Log tests first fill the
 * run's date and times, then prepare a line, then write.
 */
#include "tkz98/history.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/encoding.h"
#include "platform/text_format.h"
#include "tkz98/history_record.h"
#include "tkz98/sim_run.h"

namespace tkz {
namespace {

// Test files are made with the encoder under test, so these comparisons cannot show a wrong
// layout; RecordStoredLittleEndianFieldByField pins that with bytes written by hand.
std::string bytes_of(const HistoryRecord& record) {
  const auto bytes = encode_history(record);
  return std::string(bytes.begin(), bytes.end());
}

// A record with a distinct value in every field, reserved bytes included.
HistoryRecord full_record() {
  HistoryRecord h;
  // The first three fields hold the bytes 01 to 0A in file order, low byte first, so a swapped or
  // misplaced byte shows at once.
  h.connect_count = 0x04030201;
  h.busy_count = 0x0605;
  // Eight counters of four bits, counter 0 lowest: these digits unpack to 7, 0, 8, 0, 9, 0, 10, 0.
  h.failure_counters = 0x0A090807;
  h.last_set_date = 19950310;
  h.last_set_time = 100000;
  // Negative values show that the sign survives all four bytes.
  h.applied_correction = -45;
  h.drift_rate = -2404;
  h.reserved_26 = 0xBEEF;
  h.reserved_28 = 0xDEADC0DE;
  return h;
}

// Each test gets a fresh SimRun with its own directory and run. Tests that loop over cases needing
// a clean start build a SimRun of their own inside the loop instead.
class History : public ::testing::Test, public testing::SimRun {
 protected:
  void store(const HistoryRecord& record) { dir.write("TKZ98.HIS", bytes_of(record)); }
  std::string stored() const { return dir.read("TKZ98.HIS"); }
  std::string logged() const { return dir.read("TKZ98.LOG"); }
  // Lists everything in the directory, so a temporary file left behind by a write makes the
  // comparison fail.
  std::vector<std::string> names(const std::string& sub = "") const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file(sub))) {
      found.push_back(entry.path().filename().string());
    }
    // directory_iterator gives no fixed order.
    std::sort(found.begin(), found.end());
    return found;
  }
  // lstat looks at the name itself and does not follow a link. The mask drops the file type and
  // keeps the permission, set-id and sticky bits.
  static uint32_t mode_of(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
  }
  using Names = std::vector<std::string>;
};

TEST_F(History, RecordStoredLittleEndianFieldByField) {
  // The length is given because the data holds a zero byte: without it the string would end after
  // 17 bytes, inside last_set_time.
  const std::string expected(
      "\x01\x02\x03\x04"  // connect_count
      "\x05\x06"          // busy_count
      "\x07\x08\x09\x0A"  // failure_counters
      "\xE6\x6A\x30\x01"  // 19950310
      "\xA0\x86\x01\x00"  // 100000
      "\xD3\xFF\xFF\xFF"  // -45
      "\x9C\xF6\xFF\xFF"  // -2404
      "\xEF\xBE"
      "\xDE\xC0\xAD\xDE",
      32);
  EXPECT_EQ(bytes_of(full_record()), expected);

  HistoryRecord decoded;
  const auto bytes = encode_history(full_record());
  decode_history(bytes, decoded);
  EXPECT_EQ(decoded, full_record());
}

TEST_F(History, RecordShortImageReplacesOnlyTheBytesItHolds) {
  HistoryRecord record = full_record();
  const uint8_t bytes[] = {0xFF, 0, 0, 0, 0x02, 0, 0x33};  // 7 bytes: ends inside failure_counters
  decode_history(bytes, record);
  EXPECT_EQ(record.connect_count, 0xFFu);
  EXPECT_EQ(record.busy_count, 2);
  // Only the lowest byte, 07, became 33; the upper three are the old ones. Whoever wants zeros for
  // the absent part must decode into a new record, as ShortFileFillsOnlyWhatItHolds expects of
  // read_history.
  EXPECT_EQ(record.failure_counters, 0x0A090833u);
  EXPECT_EQ(record.last_set_date, 19950310);
  EXPECT_EQ(record.reserved_28, 0xDEADC0DEu);
}

TEST_F(History, MissingFileGivesANewRecordAndTheExitCreatesIt) {
  run.history = full_record();  // whatever was there is dropped
  run.failure_count[3] = 4;
  EXPECT_EQ(read_history(run), 0);
  EXPECT_EQ(run.history, HistoryRecord{});
  // The counts are kept apart from the packed record and must be cleared with it, or the stale 4
  // would reach the new file.
  EXPECT_EQ(run.failure_count, (std::array<int16_t, 8>{}));
  write_history_and_log(run);
  EXPECT_EQ(stored(), std::string(32, '\0'));
  EXPECT_EQ(sim.open_files(), 0);
}

TEST_F(History, UnreadableFileCountsAsMissing) {
  store(full_record());
  faults.files().fail_open("TKZ98.HIS", EACCES);
  // The same result as for a missing file: 0 and an empty record, though a full one is stored.
  EXPECT_EQ(read_history(run), 0);
  EXPECT_EQ(run.history, HistoryRecord{});
}

TEST_F(History, ShortFileFillsOnlyWhatItHolds) {
  // 14 bytes are 4 + 2 + 4 + 4, so the file ends just after last_set_date. It still counts as
  // read, and the write brings it back to full length.
  dir.write("TKZ98.HIS", bytes_of(full_record()).substr(0, 14));
  EXPECT_EQ(read_history(run), 1);
  EXPECT_EQ(run.history.connect_count, 0x04030201u);
  EXPECT_EQ(run.history.last_set_date, 19950310);
  EXPECT_EQ(run.history.last_set_time, 0);
  EXPECT_EQ(run.history.drift_rate, 0);
  write_history_and_log(run);
  EXPECT_EQ(stored().size(), 32u);
}

TEST_F(History, RecordIsWrittenBackAsReadReservedBytesIncluded) {
  store(full_record());
  ASSERT_EQ(read_history(run), 1);
  EXPECT_EQ(run.failure_count, (std::array<int16_t, 8>{7, 0, 8, 0, 9, 0, 10, 0}));
  write_history_and_log(run);
  EXPECT_EQ(stored(), bytes_of(full_record()));
  EXPECT_EQ(names(), Names{"TKZ98.HIS"});
}

TEST_F(History, CountersStopAt15) {
  HistoryRecord h;
  h.failure_counters = 0xF000000E;  // counter 0 at 14, counter 7 at 15
  store(h);
  ASSERT_EQ(read_history(run), 1);
  // Counter 0 goes from 14 to 17 and counter 7 from 15 to 18, both more than four bits can hold.
  for (int time = 0; time < 3; ++time) {
    ++run.failure_count[0];
    ++run.failure_count[7];
  }
  run.failure_count[4] = 40;
  ++run.failure_count[1];
  write_history_and_log(run);
  // The limit is applied at the write, not at the increment, and shows in run.failure_count too:
  // 17, 18 and 40 all become 15, while counter 1 keeps its 1.
  EXPECT_EQ(run.failure_count, (std::array<int16_t, 8>{15, 1, 0, 0, 15, 0, 0, 15}));
  HistoryRecord written;
  const std::string bytes = stored();
  decode_history(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), written);
  EXPECT_EQ(written.failure_counters, 0xF00F001Fu);
}

TEST_F(History, FailedReplaceKeepsTheOldRecord) {
  store(full_record());
  ASSERT_EQ(read_history(run), 1);
  run.history.connect_count = 99;
  // The rename is the last step of replacing the file. When it fails, the old record must still be
  // whole and the new file must be removed again.
  faults.files().fail_rename("TKZ98.HIS", EIO);
  write_history_and_log(run);
  EXPECT_EQ(stored(), bytes_of(full_record()));
  EXPECT_EQ(names(), Names{"TKZ98.HIS"});
  EXPECT_EQ(sim.console(), "来歴ファイルが作成できません.\n");
}

TEST_F(History, RecordIsOverwrittenInPlaceWhereNoNewFileCanBeMade) {
  store(full_record());
  ASSERT_EQ(read_history(run), 1);
  run.history.connect_count = 99;
  // Unlike a failed rename, this leaves a way out: the old file itself is written, and since the
  // record is saved nothing is reported.
  faults.files().fail_open("TKZ98.HIS.new", EACCES);
  write_history_and_log(run);
  HistoryRecord expected = full_record();
  expected.connect_count = 99;
  EXPECT_EQ(stored(), bytes_of(expected));
  EXPECT_EQ(sim.console(), "");
}

TEST_F(History, FileTheUserMayNotWriteIsLeftAsItIs) {
  store(full_record());
  ASSERT_EQ(read_history(run), 1);
  run.history.connect_count = 99;
  // Set after the read, so only the write meets it. A rename needs rights to the directory, not
  // the file, so without a check of the file itself a protected history would be replaced.
  faults.files().fail_open("TKZ98.HIS", EACCES);  // what the access check says of it
  write_history_and_log(run);
  EXPECT_EQ(stored(), bytes_of(full_record()));
  EXPECT_EQ(names(), Names{"TKZ98.HIS"});
  EXPECT_EQ(sim.console(), "来歴ファイルが作成できません.\n");
}

TEST_F(History, NewFileKeepsThePermissionBitsOfTheOld) {
  // A read-only file is written only by a user whom "wb" would let write it
  // (root); then it stays read-only.
  for (uint32_t mode : {0640u, 0604u, 0444u}) {
    testing::SimRun r;
    r.dir.write("TKZ98.HIS", bytes_of(full_record()));
    ::chmod(r.dir.file("TKZ98.HIS").c_str(), mode);
    // The expectation depends on who runs the test: for root even 0444 passes and the record
    // changes, for others that file stays as it was and the message appears.
    const bool writable = ::access(r.dir.file("TKZ98.HIS").c_str(), W_OK) == 0;
    ASSERT_EQ(read_history(r.run), 1);
    r.run.history.connect_count = 99;
    write_history_and_log(r.run);
    HistoryRecord expected = full_record();
    if (writable) expected.connect_count = 99;
    EXPECT_EQ(r.dir.read("TKZ98.HIS"), bytes_of(expected)) << std::oct << mode;
    EXPECT_EQ(mode_of(r.dir.file("TKZ98.HIS")), mode);
    EXPECT_EQ(r.sim.console(), writable ? "" : "来歴ファイルが作成できません.\n");
  }
}

TEST_F(History, SymbolicLinkIsWrittenThroughAndStays) {
  std::filesystem::create_directory(dir.file("state"));
  // In the dangling round the link's target does not exist, and the write must create it there.
  for (bool dangling : {false, true}) {
    std::filesystem::remove(dir.file("state/tkz.his"));
    std::filesystem::remove(dir.file("TKZ98.HIS"));
    if (!dangling) dir.write("state/tkz.his", bytes_of(full_record()));
    // The relative target counts from the link's own directory, not from the working directory.
    std::filesystem::create_symlink("state/tkz.his", dir.file("TKZ98.HIS"));
    run.history = HistoryRecord{};
    run.history.connect_count = dangling ? 7 : 8;
    write_history_and_log(run);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("TKZ98.HIS")));
    HistoryRecord expected;
    expected.connect_count = dangling ? 7 : 8;
    EXPECT_EQ(dir.read("state/tkz.his"), bytes_of(expected));
    // No temporary file stays beside the target, and none beside the link. A rename onto the
    // link's own name would have turned it into a plain file.
    EXPECT_EQ(names("state"), Names{"tkz.his"});
    EXPECT_EQ(names(), (Names{"TKZ98.HIS", "state"}));
  }
}

TEST_F(History, NewFileIsOurOwnAndLeftoversOfKilledRunsGo) {
  store(full_record());
  // The process number in the name keeps runs apart and tells a later run whether the maker is
  // still alive.
  const std::string own = "TKZ98.HIS." + std::to_string(::getpid()) + ".new";
  // A run that was killed (its process is gone), one still writing (init
  // stands for it), and a name of ours made by someone else: a link that
  // must not be written through.
  dir.write("TKZ98.HIS.99999999.new", "left");
  dir.write("TKZ98.HIS.1.new", "busy");
  dir.write("victim", "kept");
  std::filesystem::create_symlink("victim", dir.file(own));
  ASSERT_EQ(read_history(run), 1);
  write_history_and_log(run);
  EXPECT_EQ(stored(), bytes_of(full_record()));
  EXPECT_EQ(dir.read("victim"), "kept");
  // Two names are gone: the one of the dead process and our own, whose link was removed without
  // touching its target. The file of process 1 stays because that process exists.
  EXPECT_EQ(names(), (Names{"TKZ98.HIS", "TKZ98.HIS.1.new", "victim"}));
}

TEST_F(History, FileThatCannotBeCreatedIsReported) {
  for (int16_t language : {12, 0}) {
    run.settings.language = language;
    // The directory does not exist, so neither a new file beside the history nor the history
    // itself can be made.
    run.history_path = dir.file("missing/TKZ98.HIS");
    sim.clear_console();
    write_history_and_log(run);
    EXPECT_EQ(sim.console(), language ? "来歴ファイルが作成できません.\n" : "Cannot write file 'tkz.his'\n");
  }
}

TEST_F(History, LogThatCannotBeOpenedIsReportedAndTheRecordStillWritten) {
  run.settings.log_enabled = 1;
  run.settings.outcome_slot = 3;
  faults.files().fail_open("TKZ98.LOG", EACCES);
  for (int16_t language : {12, 0}) {
    run.settings.language = language;
    sim.clear_console();
    write_history_and_log(run);
    EXPECT_EQ(sim.console(), language ? "ログファイルが作成できません.\n" : "cannot write file 'tkz.log'\n");
  }
  // Trouble with the log does not hold up the history.
  EXPECT_EQ(stored().size(), 32u);
  EXPECT_FALSE(dir.exists("TKZ98.LOG"));
}

// Which line is made ready before the write; with none, the log can only get a plain line with the
// outcome's text.
enum class Prepared { none, setting, correction };

TEST_F(History, LogLinesInBothLanguages) {
  const struct {
    bool japanese;
    Prepared prepared;
    int16_t slot;
    uint16_t year;
    const char* line;  // as stored, before the conversion to code page 932
  } cases[] = {
      {true, Prepared::setting, 0, 1995, "95/03/12 10:15:31  +1.23 標準時間設定\r\n"},
      {false, Prepared::setting, 0, 1995, "03/12/95 10:15:31  +1.23 SET TKZ\r\n"},
      {true, Prepared::correction, 3, 1995, "95/03/12 10:15:31  -0.45 補正 通信異常\r\n"},
      {false, Prepared::correction, 3, 1995, "03/12/95 10:15:31  -0.45 CORRECT Cannot set TKZ\r\n"},
      {true, Prepared::none, 3, 1995, "95/03/12 10:00:00 通信異常\r\n"},
      {false, Prepared::none, 7, 1995, "03/12/95 10:00:00 Connot connect.\r\n"},
      // The plain timestamp shows the year modulo 100 without padding, the
      // prepared lines with two digits.
      {true, Prepared::none, 3, 2005, "5/03/12 10:00:00 通信異常\r\n"},
      {false, Prepared::none, 3, 2005, "03/12/5 10:00:00 Cannot set TKZ\r\n"},
      {true, Prepared::setting, 0, 2005, "05/03/12 10:15:31  +1.23 標準時間設定\r\n"},
      {false, Prepared::correction, 0, 2005, "03/12/05 10:15:31  -0.45 CORRECT\r\n"},
  };
  for (const auto& c : cases) {
    testing::SimRun r;
    // The clock says 10:00:00 and target_time 10:15:31, so each expected line tells which was
    // used: prepared lines take target_time, plain ones the clock.
    r.sim.set_now(DateFields{12, 3, c.year, 0}, TimeFields{10, 0, 0, 0});
    if (!c.japanese) use_english_messages(r.run);
    r.run.settings.log_enabled = 1;
    r.run.settings.outcome_slot = c.slot;
    r.run.today = DateFields{12, 3, c.year, 0};
    r.run.target_time = TimeFields{10, 15, 31, 0};
    // In hundredths of a second: the setting line shows 123 as +1.23, while the correction line
    // shows its own argument, -45, as -0.45.
    r.run.correction_due = 123;
    // Preparing formats the line at once, so date, times and language must be set before it.
    if (c.prepared == Prepared::setting) prepare_setting_line(r.run);
    if (c.prepared == Prepared::correction) prepare_correction_line(r.run, -45);
    r.dir.write("TKZ98.LOG", "old\r\n");
    write_history_and_log(r.run);
    // The old line still stands first: the log is appended to.
    EXPECT_EQ(r.dir.read("TKZ98.LOG"), "old\r\n" + to_cp932(c.line)) << c.line;
  }
}

TEST_F(History, LogIsCodePage932) {
  run.settings.log_enabled = 1;
  run.today = DateFields{12, 3, 1995, 0};
  prepare_correction_line(run, 150);
  write_history_and_log(run);
  // The bytes are spelled out here, so this check does not lean on to_cp932 as the table above
  // does.
  EXPECT_EQ(logged(), "95/03/12 00:00:00  +1.50 \x95\xE2\x90\xB3\r\n");
}

TEST_F(History, NothingToLogLeavesTheLogEmpty) {
  // A quiet run that succeeds: no prepared line, no failure.
  run.settings.log_enabled = 1;
  // The log is opened even when there is nothing to say, which creates it empty.
  write_history_and_log(run);
  EXPECT_TRUE(dir.exists("TKZ98.LOG"));
  EXPECT_EQ(logged(), "");
  // Without option F the log is not touched at all.
  testing::SimRun other;
  // A failure is there to be logged, so only the missing option keeps the file away.
  other.run.settings.outcome_slot = 3;
  write_history_and_log(other.run);
  EXPECT_FALSE(other.dir.exists("TKZ98.LOG"));
}

}  // namespace
}  // namespace tkz

namespace tkz {
namespace {

TEST(LogLineFormats, TheValueIsShownAsPrintfShowsItsSeconds) {
  testing::SimRun r;
  r.run.settings.language = 0;
  r.run.today = DateFields{12, 3, 1995, 0};
  r.run.target_time = TimeFields{10, 15, 31, 0};
  // Values where integer arithmetic easily slips: -5 must give -0.05 although -5 / 100 is 0 and
  // has no sign, and the smallest int32_t, shown as -21474836.48, has no positive counterpart. It
  // is written as a subtraction so that all elements stay of type int.
  for (const int32_t value : {0, 1, -1, 5, -5, 99, -99, 100, -100, 150, -150, 123456, 2147483647, -2147483647 - 1}) {
    prepare_correction_line(r.run, value);
    EXPECT_EQ(r.run.log_line, format("  03/12/95 10:15:31  %+.2lf CORRECT", value / 100.0)) << value;
  }
}

TEST(LogLineFormats, TheShiftJisFormatsAreTheJapaneseOnesConverted) {
  for (const LineFormat* line : {&kSettingLine, &kCorrectionLine}) {
    // Both forms are stored, so a change to one format must be made in the other as well.
    EXPECT_EQ(to_cp932(line->japanese), line->japanese_cp932) << line->japanese;
  }
}

}  // namespace
}  // namespace tkz

namespace tkz {
namespace {

// The inode tells whether a file was replaced or written in place, the link count how many names
// it has.
struct Owner {
  uid_t uid;
  gid_t gid;
  nlink_t links;
  ino_t inode;
};

Owner owner_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return {st.st_uid, st.st_gid, st.st_nlink, st.st_ino};
}

// Written after a start that made ready to record a setting (as a call
// does), and without one (as an early end does).
void write_both_ways(testing::SimRun& r, bool prepared, uint32_t connects) {
  // A failed ASSERT leaves only this helper; the calling test goes on to its own checks.
  ASSERT_EQ(read_history(r.run), 1);
  if (prepared) {
    ASSERT_TRUE(prepare_record(r.run));
  }
  // Changed after the preparation, so the write must store the record as it is at the end, not as
  // it was when made ready.
  r.run.history.connect_count = connects;
  write_history_and_log(r.run);
}

TEST(HistoryOwner, ARunOfAnotherUserKeepsTheHistorysOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  const struct {
    uid_t owner;
    gid_t group;
  } owners[] = {
      {4321, 8765},
      {::geteuid(), 8765},  // the run's own user, another group
  };
  for (const auto& o : owners) {
    for (const bool prepared : {false, true}) {
      SCOPED_TRACE(std::to_string(o.owner) + ":" + std::to_string(o.group) + (prepared ? " prepared" : ""));
      testing::SimRun r;
      HistoryRecord h;
      h.connect_count = 1;
      const auto bytes = encode_history(h);
      r.dir.write("TKZ98.HIS", std::string(bytes.begin(), bytes.end()));
      const std::string path = r.dir.file("TKZ98.HIS");
      ASSERT_EQ(::chown(path.c_str(), o.owner, o.group), 0);
      ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
      write_both_ways(r, prepared, 2);
      // A file newly made by root would not have this owner and group by itself; they have to be
      // carried over.
      const Owner now = owner_of(path);
      EXPECT_EQ(now.uid, o.owner);
      EXPECT_EQ(now.gid, o.group);
      struct stat st {};
      ::stat(path.c_str(), &st);
      EXPECT_EQ(st.st_mode & 07777, 0640u);
      HistoryRecord stored;
      const std::string after = r.dir.read("TKZ98.HIS");
      decode_history(std::span(reinterpret_cast<const uint8_t*>(after.data()), after.size()), stored);
      // Proves that a write took place; an untouched file would pass the checks above as well.
      EXPECT_EQ(stored.connect_count, 2u);
    }
  }
}

TEST(HistoryOwner, AHistoryWithMoreNamesIsWrittenInPlaceForEveryName) {
  for (const bool prepared : {false, true}) {
    SCOPED_TRACE(prepared);
    testing::SimRun r;
    HistoryRecord h;
    h.connect_count = 1;
    const auto bytes = encode_history(h);
    r.dir.write("TKZ98.HIS", std::string(bytes.begin(), bytes.end()));
    std::filesystem::create_hard_link(r.dir.file("TKZ98.HIS"), r.dir.file("copy.his"));
    const Owner before = owner_of(r.dir.file("TKZ98.HIS"));
    write_both_ways(r, prepared, 5);
    const Owner now = owner_of(r.dir.file("TKZ98.HIS"));
    // A rename would give this name a new inode and leave copy.his with the old record.
    EXPECT_EQ(now.inode, before.inode);
    EXPECT_EQ(now.links, 2u);
    EXPECT_EQ(r.dir.read("copy.his"), r.dir.read("TKZ98.HIS"));
    EXPECT_EQ(r.dir.read("copy.his").size(), kHistoryRecordSize);
    // The first byte is the low one of connect_count.
    EXPECT_EQ(static_cast<uint8_t>(r.dir.read("copy.his")[0]), 5);
  }
}

// A directory everyone may write (sticky, as /tmp): a link planted there by
// another user is not followed, one the runner made is.
TEST(HistoryLinks, ALinkPlantedByAnotherUserInASharedDirectoryIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting a link as another user needs root";
  for (const bool planted : {true, false}) {
    SCOPED_TRACE(planted);
    testing::SimRun r;
    std::filesystem::create_directory(r.dir.file("shared"));
    std::filesystem::create_directory(r.dir.file("private"));
    ASSERT_EQ(::chmod(r.dir.file("shared").c_str(), 01777), 0);
    r.dir.write("private/secret", "root's own, not a history\n");
    ASSERT_EQ(::chmod(r.dir.file("private/secret").c_str(), 0600), 0);
    const std::string link = r.dir.file("shared/TKZ98.HIS");
    std::filesystem::create_symlink(r.dir.file("private/secret"), link);
    if (planted) {
      // lchown changes the link itself; chown would follow it and give away the secret file.
      ASSERT_EQ(::lchown(link.c_str(), 4321, 4321), 0);
    }
    r.run.history_path = link;
    r.run.log_path = r.dir.file("shared/TKZ98.LOG");
    r.run.settings.language = 0;
    // As the kernel's rule has it, the planted link cannot be opened: the
    // history cannot be written, which stops the run before it dials.
    EXPECT_EQ(read_history(r.run), planted ? 0 : 1);
    EXPECT_EQ(prepare_record(r.run), !planted);
    r.run.history.connect_count = 9;
    write_history_and_log(r.run);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    if (planted) {
      EXPECT_EQ(r.dir.read("private/secret"), "root's own, not a history\n");
      // The message appears once, although the write is called after the failed preparation.
      EXPECT_EQ(r.sim.console(), "Cannot write file 'tkz.his'\n" + link + ": Permission denied\n");
    } else {
      // The runner's own link is followed, so its target now holds a full record in place of the
      // text.
      EXPECT_EQ(r.dir.read("private/secret").size(), kHistoryRecordSize);
      EXPECT_EQ(r.sim.console(), "");
    }
  }
}

}  // namespace
}  // namespace tkz
