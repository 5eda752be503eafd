/*
 * Checks how host settings are built from named variables, the locale's codeset and the files
 * those variables point to. The tests pass a map through one helper in place of the process
 * environment, so a case is just the variables it lists. What comes back is either usable settings
 * or an error text, and the tests look at both sides: the values and defaults taken, and the
 * wording of a refusal. Cases that depend on files build them in a temporary directory first, and
 * the write permission case runs in a forked child that reports through its exit status.
 */
#include "platform/posix/host_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "support/temp_dir.h"

namespace tkz {
namespace {

using testing::TempDir;

// The defaults suit a test that cares about neither argument: a UTF-8 locale, and a program that
// uses the whole set of settings, so that a bad value in one of them is noticed. A test that
// passes a smaller set sees only the checks that go with it.
HostSettingsResult read(const std::map<std::string, std::string>& env, std::string_view codeset = "UTF-8",
                        HostSettingSet uses = HostSettingSet::all()) {
  return read_host_settings(
      [&env](const std::string& name) -> std::optional<std::string> {
        // A name that is not in the map gives nullopt, while a name mapped to "" gives an empty
        // string. The two stay distinct here, so it is the code under test that has to treat an
        // empty variable as unset.
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
      },
      codeset, uses);
}

TEST(HostSettings, DefaultsWhenNothingIsSetOrEverythingIsEmpty) {
  // Two environments run through the same checks: one without variables, and one with four of them
  // present but empty. Both must end in the same defaults.
  for (const auto& env : {std::map<std::string, std::string>{},
                          std::map<std::string, std::string>{{"TKZ_PORT", ""},
                                                             {"TKZ_CLOCK", ""},
                                                             {"TKZ_TIMEOUT_UNIT_MS", ""},
                                                             {"TKZ_ENCODING", ""}}}) {
    const HostSettingsResult r = read(env);
    // This has to be an ASSERT: the lines below dereference the settings, which are absent when
    // reading failed. The streamed error then tells why.
    ASSERT_TRUE(r.settings) << r.error;
    EXPECT_EQ(r.settings->port, "/dev/ttyS0");
    EXPECT_FALSE(r.settings->clock_file);
    EXPECT_EQ(r.settings->timeout_unit_ms, 1000);
    EXPECT_EQ(r.settings->encoding, ConsoleEncoding::utf8);
  }
}

TEST(HostSettings, UsableValues) {
  const HostSettingsResult r =
      read({{"TKZ_PORT", "/dev/pts/7"}, {"TKZ_TIMEOUT_UNIT_MS", "25"}, {"TKZ_CLOCK", "system"}});
  ASSERT_TRUE(r.settings) << r.error;
  EXPECT_EQ(r.settings->port, "/dev/pts/7");
  EXPECT_EQ(r.settings->timeout_unit_ms, 25);
  // The word "system" gives the same result as leaving the variable out: no clock file.
  EXPECT_FALSE(r.settings->clock_file);
}

// The accepted rows sit on the limits: units 0 and 255, marks 1 and 60. The values just outside,
// such as shm:256 and marks 0 and 61, are among the refused ones in
// UnusableValuesNameTheVariableOnOneLine, so a changed limit has to be changed in both tests.
TEST(HostSettings, TheTimeDaemonsReferenceClockAndItsMarks) {
  const struct {
    std::map<std::string, std::string> env;
    RefclockSetting::Kind kind;
    std::string path;
    // Stays 0 for the kinds that have no unit, just as the path stays empty for shm.
    int unit;
    int marks;
  } cases[] = {
      {{}, RefclockSetting::Kind::none, "", 0, 16},
      {{{"TKZ_REFCLOCK", "sock:/run/chrony.tkz98.sock"}}, RefclockSetting::Kind::sock, "/run/chrony.tkz98.sock", 0, 16},
      {{{"TKZ_REFCLOCK", "shm:0"}, {"TKZ_REFCLOCK_MARKS", "1"}}, RefclockSetting::Kind::shm, "", 0, 1},
      {{{"TKZ_REFCLOCK", "shm:255"}, {"TKZ_REFCLOCK_MARKS", "60"}}, RefclockSetting::Kind::shm, "", 255, 60},
  };
  for (const auto& c : cases) {
    const HostSettingsResult r = read(c.env);
    ASSERT_TRUE(r.settings) << r.error;
    EXPECT_EQ(r.settings->refclock.kind, c.kind);
    EXPECT_EQ(r.settings->refclock.path, c.path);
    EXPECT_EQ(r.settings->refclock.unit, c.unit);
    EXPECT_EQ(r.settings->refclock_marks, c.marks);
  }
}

// A variable that is set wins over the codeset: CP932 with a UTF-8 locale gives cp932. Without it
// the codeset decides, and one that is not known falls back to utf8. The same unknown name in the
// variable is an error instead: EUC-JP is accepted here as a codeset and refused below as a value
// of TKZ_ENCODING.
TEST(HostSettings, EncodingFromTheVariableOrTheLocale) {
  const struct {
    const char* variable;  // nullptr: unset
    const char* codeset;
    ConsoleEncoding expected;
  } cases[] = {
      {"UTF-8", "SHIFT_JIS", ConsoleEncoding::utf8},  {"utf-8", "", ConsoleEncoding::utf8},
      {"CP932", "UTF-8", ConsoleEncoding::cp932},     {"cp932", "UTF-8", ConsoleEncoding::cp932},
      {"SJIS", "UTF-8", ConsoleEncoding::cp932},      {"SHIFT_JIS", "UTF-8", ConsoleEncoding::cp932},
      {"Shift_JIS", "UTF-8", ConsoleEncoding::cp932}, {"shift_jis", "UTF-8", ConsoleEncoding::cp932},
      {nullptr, "UTF-8", ConsoleEncoding::utf8},      {nullptr, "SHIFT_JIS", ConsoleEncoding::cp932},
      {nullptr, "CP932", ConsoleEncoding::cp932},     {nullptr, "ANSI_X3.4-1968", ConsoleEncoding::utf8},
      {nullptr, "ISO-8859-1", ConsoleEncoding::utf8}, {nullptr, "EUC-JP", ConsoleEncoding::utf8},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> env;
    // A null pointer leaves the name out of the map altogether, which is how a row asks for the
    // locale to decide.
    if (c.variable) env["TKZ_ENCODING"] = c.variable;
    const HostSettingsResult r = read(env, c.codeset);
    ASSERT_TRUE(r.settings) << r.error;
    EXPECT_EQ(r.settings->encoding, c.expected) << (c.variable ? c.variable : "unset") << " / " << c.codeset;
  }
}

TEST(HostSettings, UnusableValuesNameTheVariableOnOneLine) {
  const struct {
    const char* name;
    const char* value;
  } cases[] = {
      {"TKZ_CLOCK", "System"},           {"TKZ_CLOCK", "file:"},         {"TKZ_CLOCK", "files:/tmp/x"},
      {"TKZ_CLOCK", "rtc\nTKZ_PORT"},    {"TKZ_TIMEOUT_UNIT_MS", "0"},   {"TKZ_TIMEOUT_UNIT_MS", "-5"},
      {"TKZ_TIMEOUT_UNIT_MS", "1.5"},    {"TKZ_TIMEOUT_UNIT_MS", "abc"}, {"TKZ_TIMEOUT_UNIT_MS", " 10"},
      {"TKZ_TIMEOUT_UNIT_MS", "10ms"},   {"TKZ_TIMEOUT_UNIT_MS", "99999999999999999999"},
      {"TKZ_ENCODING", "EUC-JP"},        {"TKZ_ENCODING", "UTF8"},       {"TKZ_ENCODING", "latin1"},
      {"TKZ_REFCLOCK", "sock:"},         {"TKZ_REFCLOCK", "shm:"},       {"TKZ_REFCLOCK", "shm:256"},
      {"TKZ_REFCLOCK", "shm:-1"},        {"TKZ_REFCLOCK", "shm:07"},     {"TKZ_REFCLOCK", "SHM:0"},
      {"TKZ_REFCLOCK", "/run/x.sock"},   {"TKZ_REFCLOCK_MARKS", "0"},    {"TKZ_REFCLOCK_MARKS", "61"},
      {"TKZ_REFCLOCK_MARKS", "8 "},
  };
  for (const auto& c : cases) {
    const HostSettingsResult r = read({{c.name, c.value}});
    EXPECT_FALSE(r.settings) << c.name << "=" << c.value;
    // Searching backwards from position 0 can match only at the very start, so this demands that
    // the message begins with the variable's name.
    EXPECT_EQ(r.error.rfind(c.name, 0), 0u) << r.error;
    // One of the clock values contains a line feed itself. A message that quoted it unchanged
    // would break into two lines and fail here.
    EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
  }
}

TEST(HostSettings, TheClockFileMustHoldOneSignedNumber) {
  TempDir dir;
  const struct {
    const char* content;  // nullptr: no file
    // The offset expected in microseconds, or nullopt where the file must be refused. The limit is
    // 100 years of 365.2425 days: 36524.25 days times 86400 seconds is 3155695200 seconds, and six
    // more digits make microseconds. One more on either side is refused, as is
    // 9223372036854775808, which does not even fit the type.
    std::optional<int64_t> offset;
  } cases[] = {
      {nullptr, 0},
      {"", 0},
      {"\n", 0},
      {"0\n", 0},
      {"123456789\n", 123456789},
      {"-86400000000\n", -86400000000},
      {"+15", 15},
      {"42", 42},  // a last line without its line feed
      // Within 100 years of real time, and no further.
      {"3155695200000000\n", 3155695200000000},
      {"-3155695200000000\n", -3155695200000000},
      {"3155695200000001\n", std::nullopt},
      {"-3155695200000001\n", std::nullopt},
      {"9223372036854775807\n", std::nullopt},
      {"-9223372036854775808\n", std::nullopt},
      {"9223372036854775808\n", std::nullopt},
      {"-\n", std::nullopt},
      {"12 \n", std::nullopt},
      {" 12\n", std::nullopt},
      {"12\n\n", std::nullopt},
      {"12\n13\n", std::nullopt},
      {"12\r\n", std::nullopt},
      {"1.5\n", std::nullopt},
      {"0x10\n", std::nullopt},
      {"offset=3\n", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file("clock");
    // Removes what the previous row left, so that a row without content finds no file wherever it
    // stands in the table. Removing a file that is not there is no error.
    std::filesystem::remove(path);
    if (c.content) dir.write("clock", c.content);
    const HostSettingsResult r = read({{"TKZ_CLOCK", "file:" + path}});
    const std::string label = c.content ? c.content : "(missing)";
    if (c.offset) {
      ASSERT_TRUE(r.settings) << label << ": " << r.error;
      // The path is kept even when the file is missing or empty; such a file counts as offset 0.
      EXPECT_EQ(r.settings->clock_file, path);
      EXPECT_EQ(r.settings->clock_offset_us, *c.offset) << label;
    } else {
      ASSERT_FALSE(r.settings) << label;
      EXPECT_EQ(r.error.rfind("TKZ_CLOCK", 0), 0u) << r.error;
      EXPECT_NE(r.error.find(path), std::string::npos) << r.error;
    }
  }
  // A file that cannot be read at all: a directory.
  const HostSettingsResult r = read({{"TKZ_CLOCK", "file:" + dir.path()}});
  EXPECT_FALSE(r.settings);
  EXPECT_EQ(r.error.rfind("TKZ_CLOCK", 0), 0u) << r.error;
}

TEST(HostSettings, HardwareClockAndTheTimeScaleItKeeps) {
  TempDir dir;
  dir.write("rtc0", "");  // stands for a device that exists
  dir.write("adjtime-utc", "0.000000 1797786332 0.000000\n1797786332\nUTC\n");
  dir.write("adjtime-local", "0.0 0 0.0\n0\nLOCAL\n");
  dir.write("adjtime-bad", "0.0 0 0.0\n0\nlocaltime\n");
  // The two times on the line need not agree for it to be accepted: 09:46:24 on that day, taken as
  // UTC, is second 1797759984, which is 26348 less than the number beside it.
  dir.write("rtc-set", "2026-12-20 09:46:24 1797786332.503117\n");
  dir.write("rtc-empty", "");
  const std::string none_adjtime = dir.file("no-adjtime");
  using Kind = HardwareClockSetting::Kind;
  // The first two rows name an adjtime file with a bad third line and still succeed: without a
  // hardware clock that file does not stop the program. A device is also dropped when the clock is
  // virtual, while a file: hardware clock stays in use beside one. The clock file named in those
  // rows is never written, so it counts as offset 0.
  const struct {
    const char* what;
    std::map<std::string, std::string> env;
    Kind kind;
    std::string path;
    RtcZone zone;
  } cases[] = {
      {"a device that does not exist", {{"TKZ_RTC", dir.file("rtc9")}, {"TKZ_ADJTIME", dir.file("adjtime-bad")}},
       Kind::none, "", RtcZone::utc},
      {"none", {{"TKZ_RTC", "none"}, {"TKZ_ADJTIME", dir.file("adjtime-bad")}}, Kind::none, "", RtcZone::utc},
      {"a device, no adjtime file", {{"TKZ_RTC", dir.file("rtc0")}, {"TKZ_ADJTIME", none_adjtime}}, Kind::device,
       dir.file("rtc0"), RtcZone::utc},
      {"a device in UTC", {{"TKZ_RTC", dir.file("rtc0")}, {"TKZ_ADJTIME", dir.file("adjtime-utc")}}, Kind::device,
       dir.file("rtc0"), RtcZone::utc},
      {"a device in local time", {{"TKZ_RTC", dir.file("rtc0")}, {"TKZ_ADJTIME", dir.file("adjtime-local")}},
       Kind::device, dir.file("rtc0"), RtcZone::local},
      {"a device with a virtual clock",
       {{"TKZ_RTC", dir.file("rtc0")}, {"TKZ_CLOCK", "file:" + dir.file("clock")}, {"TKZ_ADJTIME", none_adjtime}},
       Kind::none, "", RtcZone::utc},
      {"a virtual one with a virtual clock",
       {{"TKZ_RTC", "file:" + dir.file("rtc-set")},
        {"TKZ_CLOCK", "file:" + dir.file("clock")},
        {"TKZ_ADJTIME", dir.file("adjtime-local")}},
       Kind::file, dir.file("rtc-set"), RtcZone::local},
      {"a virtual one not yet set", {{"TKZ_RTC", "file:" + dir.file("rtc-new")}, {"TKZ_ADJTIME", none_adjtime}},
       Kind::file, dir.file("rtc-new"), RtcZone::utc},
      {"a virtual one empty", {{"TKZ_RTC", "file:" + dir.file("rtc-empty")}, {"TKZ_ADJTIME", none_adjtime}},
       Kind::file, dir.file("rtc-empty"), RtcZone::utc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HostSettingsResult r = read(c.env);
    ASSERT_TRUE(r.settings) << r.error;
    EXPECT_EQ(r.settings->hardware_clock.kind, c.kind);
    EXPECT_EQ(r.settings->hardware_clock.path, c.path);
    EXPECT_EQ(r.settings->hardware_clock.zone, c.zone);
  }

  // The whole message is compared here, not just its start, so a change of wording must be made in
  // this table too.
  const struct {
    const char* what;
    std::map<std::string, std::string> env;
    std::string error;
  } unusable[] = {
      {"no path", {{"TKZ_RTC", "file:"}}, "TKZ_RTC is \"file:\": use a device, none or file:PATH"},
      // Another file named by mistake would be replaced.
      {"not a hardware clock's line",
       {{"TKZ_RTC", "file:" + dir.file("adjtime-local")}},
       "TKZ_RTC: the hardware clock file \"" + dir.file("adjtime-local") +
           "\" must hold one line: YYYY-MM-DD HH:MM:SS and the seconds since 1970 with six decimals"},
      {"a directory", {{"TKZ_RTC", "file:" + dir.path()}},
       "TKZ_RTC: cannot read the hardware clock file \"" + dir.path() + "\": Is a directory"},
      {"a third line that is neither",
       {{"TKZ_RTC", dir.file("rtc0")}, {"TKZ_ADJTIME", dir.file("adjtime-bad")}},
       "TKZ_ADJTIME: the third line of \"" + dir.file("adjtime-bad") + "\" must be UTC or LOCAL"},
      {"an adjtime file that is a directory",
       {{"TKZ_RTC", "file:" + dir.file("rtc-new")}, {"TKZ_ADJTIME", dir.path()}},
       "TKZ_ADJTIME: cannot read \"" + dir.path() + "\": Is a directory"},
  };
  for (const auto& c : unusable) {
    SCOPED_TRACE(c.what);
    const HostSettingsResult r = read(c.env);
    EXPECT_FALSE(r.settings);
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(HostSettings, TheStateDirectoryMustBeAWritableDirectory) {
  TempDir dir;
  dir.write("file", "");
  const HostSettingsResult usable = read({{"TKZ_STATE_DIR", dir.path()}});
  ASSERT_TRUE(usable.settings) << usable.error;
  EXPECT_EQ(usable.settings->state_dir, dir.path());
  const HostSettingsResult unset = read({{"TKZ_STATE_DIR", ""}});
  ASSERT_TRUE(unset.settings) << unset.error;
  EXPECT_FALSE(unset.settings->state_dir);

  // The three ways a path fails to be a directory: nothing there, an ordinary file, and a path
  // whose parent is missing. None may be created or passed over in silence.
  for (const std::string& path : {dir.file("missing"), dir.file("file"), dir.file("missing/deeper")}) {
    const HostSettingsResult r = read({{"TKZ_STATE_DIR", path}});
    EXPECT_FALSE(r.settings) << path;
    EXPECT_EQ(r.error.rfind("TKZ_STATE_DIR", 0), 0u) << r.error;
    EXPECT_NE(r.error.find(path), std::string::npos) << r.error;
    EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
  }
}

TEST(HostSettings, AStateDirectoryThatCannotBeWrittenIsUnusable) {
  // Write permission is not what stops the superuser, so the check runs in
  // a child that has given it up.
  TempDir dir;
  // Readable and searchable but not writable, set before the fork so that the child finds it this
  // way.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Group and other permissions are what count after this, and 0555 gives them no write access.
    // If the identity cannot be changed the check would mean nothing, hence a status of its own.
    if (::geteuid() == 0 && ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
    const HostSettingsResult r = read({{"TKZ_STATE_DIR", dir.path()}});
    const bool named = r.error.rfind("TKZ_STATE_DIR", 0) == 0 && r.error.find("cannot be written") != std::string::npos;
    // A program that only reads the files there takes it.
    const HostSettingsResult reading = read({{"TKZ_STATE_DIR", dir.path()}}, "UTF-8", {HostSetting::state_dir_to_read});
    // Tested before the writer's result, so status 4 hides whatever the first reading gave. The
    // child leaves by _exit, which runs no destructors: the temporary directory remains the
    // parent's to clean up.
    if (!reading.settings || reading.settings->state_dir != dir.path()) ::_exit(4);
    ::_exit(r.settings ? 1 : named ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::chmod(dir.path().c_str(), 0755);
  // The exit status has a meaning only if the child ended by itself; one killed by a signal must
  // not pass for a 0.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: accepted, 2: another message, 3: no other identity, 4: refused to a reader";
}

}  // namespace
}  // namespace tkz
