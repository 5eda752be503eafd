// The manual pages against the programs' own tables: every option, argument,
// host setting and exit status that a program's --help lists has an entry
// in its page, and tkz98(5) gives the history record's layout as the code
// writes it.  The help itself is checked against the code where it is made.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "date/usage.h"
#include "hist/usage.h"
#include "line/line_options.h"
#include "platform/program_help.h"
#include "setup/usage.h"
#include "tkz98/exit_status.h"
#include "tkz98/history_record.h"
#include "tkz98/usage.h"

namespace tkz {
namespace {

const std::string kManDir = TKZ_SOURCE_DIR "/man/";

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Roff text as it reads: \- and \e stand for - and \, font changes vanish.
std::string plain(const std::string& roff) {
  std::string out;
  for (std::size_t i = 0; i < roff.size(); ++i) {
    if (roff[i] != '\\' || i + 1 >= roff.size()) {
      out += roff[i];
      continue;
    }
    const char next = roff[++i];
    if (next == '-') {
      out += '-';
    } else if (next == 'e') {
      out += '\\';
    } else if (next == 'f' && i + 1 < roff.size()) {
      ++i;
    }
  }
  return out;
}

// What a tagged paragraph's tag begins with in bold: the first argument of
// .B, .BI or .BR, or the text after \fB up to the next font change.
std::string bold_key(const std::string& tag) {
  std::string rest;
  for (const char* macro : {".B ", ".BI ", ".BR "}) {
    if (tag.rfind(macro, 0) == 0) rest = tag.substr(std::string(macro).size());
  }
  if (rest.empty() && tag.rfind("\\fB", 0) == 0) {
    rest = tag.substr(3);
    return plain(rest.substr(0, rest.find("\\f")));
  }
  if (!rest.empty() && rest[0] == '"') return plain(rest.substr(1, rest.find('"', 1) - 1));
  return plain(rest.substr(0, rest.find(' ')));
}

// The tags of each section's tagged paragraphs, by section name.
std::map<std::string, std::set<std::string>> tags_by_section(const std::string& path) {
  std::map<std::string, std::set<std::string>> tags;
  const std::vector<std::string> lines = lines_of(path);
  std::string section;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(".SH ", 0) == 0) {
      section = lines[i].substr(4);
      std::erase(section, '"');
    } else if ((lines[i] == ".TP" || lines[i] == ".TQ") && i + 1 < lines.size()) {
      tags[section].insert(bold_key(lines[i + 1]));
    }
  }
  return tags;
}

const char* page_section(HelpTopic topic) {
  switch (topic) {
    case HelpTopic::options: return "OPTIONS";
    case HelpTopic::arguments: return "SCENARIOS";
    case HelpTopic::host_settings: return "ENVIRONMENT";
    case HelpTopic::exit_statuses: return "EXIT STATUS";
  }
  return "";
}

struct Documented {
  const char* page;
  ProgramHelp help;
};

std::vector<Documented> documented_programs() {
  return {{"tkz98.1", tkz98_help_in(true)},
          {"tkzsetup.1", tkzsetup_help_in(true)},
          {"tkzdate.1", tkzdate_help_in(true)},
          {"tkzline.1", line_help_in(true)},
          {"tkzhist.1", tkzhist_help_in(true)}};
}

TEST(ManPages, EveryItemOfAProgramsHelpHasItsEntryInThePage) {
  for (const Documented& program : documented_programs()) {
    const auto tags = tags_by_section(kManDir + program.page);
    for (const HelpSection& section : program.help.sections) {
      const auto found = tags.find(page_section(section.topic));
      ASSERT_NE(found, tags.end()) << program.page << " has no section " << page_section(section.topic);
      std::set<std::string> keys;
      for (const HelpItem& item : section.items) {
        const std::string key(help_key(item.term));
        keys.insert(key);
        EXPECT_EQ(found->second.count(key), 1u) << program.page << " " << found->first << " lacks " << key;
      }
      // A status the program does not have is as wrong as one left out.
      if (section.topic == HelpTopic::exit_statuses) {
        EXPECT_EQ(found->second, keys) << program.page;
      }
    }
  }
}

// tkz98(1)'s table of what the service makes of each status says what the
// table of exit statuses says: success ("\(em"), retried ("yes") or not.
TEST(ManPages, TheServicesTableOfStatusesFollowsTheProgramsTable) {
  std::map<int, std::string> page;
  bool in_table = false;
  for (const std::string& line : lines_of(kManDir + "tkz98.1")) {
    if (line == ".SS Under systemd") in_table = true;
    if (!in_table) continue;
    if (line == ".TE") break;
    const std::size_t status_end = line.find_first_of("/\t");
    if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0])) || status_end == std::string::npos) continue;
    page[std::stoi(line.substr(0, status_end))] = line.substr(line.rfind('\t') + 1);
  }
  std::map<int, std::string> table;
  for (const ExitStatus& s : kExitStatuses) {
    table[s.code & 0xFF] = s.service == ForService::success ? "\\(em" : s.service == ForService::retry ? "yes" : "no";
  }
  EXPECT_EQ(page, table);
}

TEST(ManPages, EveryProgramPageIsCheckedAgainstItsProgram) {
  std::set<std::string> checked;
  for (const Documented& program : documented_programs()) checked.insert(program.page);
  for (const auto& entry : std::filesystem::directory_iterator(kManDir)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".1") {
      EXPECT_EQ(checked.count(name), 1u) << name << " is not checked";
    }
  }
}

// The record's layout, found from the bytes that each field alone turns on.
struct FieldPlace {
  std::string name;
  std::size_t offset;
  std::size_t width;
};

std::vector<FieldPlace> history_layout() {
  const std::vector<std::pair<std::string, void (*)(HistoryRecord&)>> fields = {
      {"connect_count", [](HistoryRecord& r) { r.connect_count = ~0u; }},
      {"busy_count", [](HistoryRecord& r) { r.busy_count = 0xFFFF; }},
      {"failure_counters", [](HistoryRecord& r) { r.failure_counters = ~0u; }},
      {"last_set_date", [](HistoryRecord& r) { r.last_set_date = -1; }},
      {"last_set_time", [](HistoryRecord& r) { r.last_set_time = -1; }},
      {"applied_correction", [](HistoryRecord& r) { r.applied_correction = -1; }},
      {"drift_rate", [](HistoryRecord& r) { r.drift_rate = -1; }},
      {"reserved", [](HistoryRecord& r) { r.reserved_26 = 0xFFFF; }},
      {"reserved", [](HistoryRecord& r) { r.reserved_28 = ~0u; }},
  };
  std::vector<FieldPlace> places;
  for (const auto& [name, set] : fields) {
    HistoryRecord record;
    set(record);
    const auto bytes = encode_history(record);
    std::size_t first = bytes.size();
    std::size_t last = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] != 0) {
        first = std::min(first, i);
        last = i;
      }
    }
    places.push_back({name, first, last + 1 - first});
  }
  return places;
}

TEST(ManPages, TheHistoryPageGivesTheRecordAsItIsWritten) {
  // Rows of the page's table: offset, width, type, field, meaning.
  std::set<std::string> rows;
  bool in_table = false;
  for (const std::string& line : lines_of(kManDir + "tkz98.5")) {
    if (line == ".TS" || line == ".TE") in_table = line == ".TS";
    std::istringstream fields(line);
    std::string offset, width, type, name;
    if (in_table && std::getline(fields, offset, '\t') && std::getline(fields, width, '\t') &&
        std::getline(fields, type, '\t') && std::getline(fields, name, '\t')) {
      rows.insert(offset + " " + width + " " + name);
    }
  }
  std::size_t bytes = 0;
  for (const FieldPlace& field : history_layout()) {
    EXPECT_EQ(rows.count(std::to_string(field.offset) + " " + std::to_string(field.width) + " " + field.name), 1u)
        << field.name << " at " << field.offset;
    bytes += field.width;
  }
  EXPECT_EQ(bytes, kHistoryRecordSize);
  EXPECT_EQ(rows.size(), history_layout().size() + 1);  // and the heading
}

}  // namespace
}  // namespace tkz
