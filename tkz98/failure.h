// The ways a run fails, each once, in kFailures: the message slot it leaves
// (with the slot's texts in both languages), the history counter it raises,
// its exit status and what --help says of that status, how far the run
// must go back to end (nothing opened yet, the port in use, or a call up),
// and the name tkzhist gives it.  The message table, the exit statuses of
// --help, tkzhist's reading of the log and its names for the counters and
// the failures are all built from these rows.
//
// To add a way to fail: a name in Failure (before `count`), its row in
// kFailures at the same place, a call of fail_run() where it happens, and
// its exit status in tkz98(1).  A new message slot takes the next number
// after the last one in use; the compile-time checks below refuse a slot
// left without a text or given two texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tkz {

struct RunState;

// The host's exit status of a run whose record (the history or the log
// line) cannot be written, or could not be kept after all: never success.
inline constexpr int16_t kRecordNotKept = 11;

enum class Failure {
  bad_option,        // the command line could not be read
  port_init,         // the serial port could not be initialised
  send_failed,       // a character could not be sent to the modem
  stopped,           // ESC or a stop signal ended the run
  no_dial_result,    // no result after dialling
  no_carrier,        // the call was not connected
  busy,              // the service's line was busy
  dial_failed,       // any other result of dialling
  service,           // the time service's exchange failed
  no_modem_result,   // no result to a modem command
  too_fast,          // the modem answered before the command was sent
  clock_unsettable,  // the host will not let the clock be set
  record_unwritable, // the history or the log cannot be written, or their record was lost
  count
};

inline constexpr std::size_t kFailureCount = static_cast<std::size_t>(Failure::count);

// The eight 4-bit failure counters of the history record, in their order.
// `busy` counts in the record's busy count instead; `none` counts nowhere.
enum class FailureCounter : int8_t {
  bad_option = 0,
  no_carrier = 1,
  no_modem_result = 2,
  too_fast = 3,
  service = 4,
  dial_failed = 5,
  no_dial_result = 6,
  port = 7,
  busy,
  none,
};

inline constexpr int kFailureCounters = 8;

// How a failing run ends.
enum class Ending {
  finish,     // writes the history and log only: the port was never used
  exit_path,  // drops DTR first: the port is in use
  hang_up,    // hangs the modem up first: a call may be up
};

// A text in the two languages of the program; string literals, so that
// data() ends with a NUL too.
struct Bilingual {
  std::string_view japanese;
  std::string_view english;
};

// A message slot and the text a run shows and logs from it.
struct MessageSlot {
  int slot;  // 1 ..; 0: the failure leaves none
  Bilingual text;
};

struct FailureEntry {
  Failure failure;
  MessageSlot message{};  // shown (or recorded) as the run's outcome
  bool show_slot = false;  // whether fail_run() shows the slot's text highlighted
  Bilingual note{};        // shown after the message, "" for none
  FailureCounter counter = FailureCounter::none;
  int16_t exit_status;
  Bilingual status_help;  // the exit status's line in --help
  Ending ending;
  Bilingual name;  // tkzhist's name for the failure, its slot and its counter
};

inline constexpr FailureEntry kFailures[] = {
    {// The caller shows its own line.
     .failure = Failure::bad_option,
     .counter = FailureCounter::bad_option,
     .exit_status = 1,
     .status_help = {"オプションの指定の誤り", "a bad option"},
     .ending = Ending::finish,
     .name = {"オプション誤り", "bad option"}},
    {// The caller shows the port's status word.
     .failure = Failure::port_init,
     .counter = FailureCounter::port,
     .exit_status = 2,
     .status_help = {"シリアルポートを初期化できない (他のプログラムが使用中など), またはホストの設定が使えない",
                     "the serial port could not be initialised (or another program holds it), or a host setting "
                     "is unusable"},
     .ending = Ending::finish,
     .name = {"ポート初期化失敗", "serial port failed"}},
    {.failure = Failure::send_failed,
     .message = {2, {"データが送れません.モデム等を確認して下さい.", "Cannot send data ! Check your modem. "}},
     .show_slot = true,
     .exit_status = 3,
     .status_help = {"ポートが文字を送れない (K がないとき)", "the port refused a character (without option K)"},
     .ending = Ending::exit_path,
     .name = {"データ送出不能", "cannot send to the modem"}},
    {.failure = Failure::stopped,
     .exit_status = -2,
     .status_help = {"ESC またはシグナル (SIGINT, SIGTERM, SIGHUP) で中断した",
                     "stopped by ESC or a signal (SIGINT, SIGTERM, SIGHUP)"},
     .ending = Ending::exit_path,
     .name = {"中断", "stopped"}},
    {.failure = Failure::no_dial_result,
     .message = {6, {"ダイヤル後リザルトが返って来ないので中止しました.", "No result ! TKZ was stopped."}},
     .show_slot = true,
     .counter = FailureCounter::no_dial_result,
     .exit_status = 4,
     .status_help = {"ダイヤル後, モデムからリザルトが返らない", "no answer from the modem after the dial command"},
     .ending = Ending::hang_up,
     .name = {"ダイヤル後無応答", "no result after dialling"}},
    {.failure = Failure::no_carrier,
     .message = {7, {"設定時間内に接続ができませんでした.", "Connot connect."}},
     .show_slot = true,
     .note = {"トーン／パルス選択の誤り、回線の異常、ホスト準備中等が考えられます.\n"
              "設定時間＝モデムＳ７レジスターの値（TKZ.DOC 参照）\n",
              ""},
     .counter = FailureCounter::no_carrier,
     .exit_status = 5,
     .status_help = {"NO CARRIER: 設定時間内に接続できない", "NO CARRIER: no connection within the modem's time"},
     .ending = Ending::hang_up,
     .name = {"接続できず", "no connection (NO CARRIER)"}},
    {.failure = Failure::busy,
     .message = {8, {"ホストがビジーの為、中止しました.", "Host is busy."}},
     .show_slot = true,
     .counter = FailureCounter::busy,
     .exit_status = 6,
     .status_help = {"BUSY: 話し中", "BUSY"},
     .ending = Ending::hang_up,
     .name = {"ビジー", "busy (BUSY)"}},
    {// The caller shows the slot with the result code.
     .failure = Failure::dial_failed,
     .message = {9, {"接続に失敗しました.", "Connect error"}},
     .counter = FailureCounter::dial_failed,
     .exit_status = 7,
     .status_help = {"ダイヤルにその他の失敗のリザルト", "another failing answer to the dial command"},
     .ending = Ending::hang_up,
     .name = {"接続失敗", "connect error"}},
    {.failure = Failure::service,
     .message = {3, {"通信異常", "Cannot set TKZ"}},
     .show_slot = true,
     .counter = FailureCounter::service,
     .exit_status = 8,
     .status_help = {"標準時間サービスとのやりとりに失敗した", "the exchange with the time service failed"},
     .ending = Ending::hang_up,
     .name = {"通信異常", "time service exchange failed"}},
    {.failure = Failure::no_modem_result,
     .message = {5, {"リザルトが返って来ません.モデムを確認して下さい.", "No result ! Check your modem."}},
     .show_slot = true,
     .counter = FailureCounter::no_modem_result,
     .exit_status = 9,
     .status_help = {"モデムの設定コマンドにリザルトがない, または数字でない",
                     "a modem set-up command got no answer, or an answer that is no number"},
     .ending = Ending::hang_up,
     .name = {"モデム無応答", "no result from the modem"}},
    {.failure = Failure::too_fast,
     .message = {11, {"コマンド送出速度が速すぎます.", "Too fast sending speed of AT command."}},
     .show_slot = true,
     .note = {"Dn ｵﾌﾟｼｮﾝ (ﾃﾞﾌｫﾙﾄ n=6) の数値を大きくして下さい. 例 TKZ D7 \n",
              "Make n of Dn parameter bigger.(defaut n=6) \n"},
     .counter = FailureCounter::too_fast,
     .exit_status = 9,
     .status_help = {"モデムの設定コマンドにリザルトがない, または数字でない",
                     "a modem set-up command got no answer, or an answer that is no number"},
     .ending = Ending::hang_up,
     .name = {"コマンド送出速度過大", "commands sent too fast"}},
    {// The caller shows the host's reason.
     .failure = Failure::clock_unsettable,
     .exit_status = 10,
     // Also when another time source keeps the clock: the caller says which
     // state the host reported.
     .status_help = {"時計を設定できない (権限がない, 時計のファイルに書けない), または他の時刻源が同期している",
                     "the clock cannot be set (no privilege, the clock file cannot be written), or another "
                     "time source keeps it"},
     .ending = Ending::finish,
     .name = {"時計を設定できない", "clock cannot be set"}},
    {// The caller shows which file and why; a run that set the clock but
     // could not keep its record ends with this status instead of 0.
     .failure = Failure::record_unwritable,
     .exit_status = kRecordNotKept,
     .status_help = {"来歴ファイルまたはログファイルに書けない (ダイヤルの前), または記録を残せなかった",
                     "the history or the log cannot be written (found before dialling), or the run's record was "
                     "lost"},
     .ending = Ending::finish,
     .name = {"記録できない", "record cannot be written"}},
};

// The message slots no failure of this program leaves, which a log may
// still hold, with tkzhist's names for them; slot 4 has no text.
struct UnshownSlot {
  MessageSlot message;
  Bilingual name;
};

inline constexpr UnshownSlot kSlotsNoRunShows[] = {
    {{1, {"ホストが準備中の為、中止しました.", "Host is busy now."}}, {"ホスト準備中", "host not ready"}},
    {{4, {"", ""}}, {"", ""}},
    {{10, {"本日はご利用できません.", "Host is busy today."}}, {"本日利用不可", "service closed today"}},
};

namespace failure_checks {

constexpr int highest_slot() {
  int highest = 0;
  for (const FailureEntry& f : kFailures) highest = f.message.slot > highest ? f.message.slot : highest;
  for (const UnshownSlot& u : kSlotsNoRunShows) highest = u.message.slot > highest ? u.message.slot : highest;
  return highest;
}

constexpr bool same(const FailureEntry& a, const FailureEntry& b) {
  return a.message.text.japanese == b.message.text.japanese && a.message.text.english == b.message.text.english &&
         a.name.japanese == b.name.japanese && a.name.english == b.name.english;
}

// Every slot from 1 to the highest has its texts, in one row of
// kSlotsNoRunShows or in the rows of the failures that leave it, which
// then give it the same texts and name.
constexpr bool slots_complete_and_consistent() {
  for (int slot = 1; slot <= highest_slot(); ++slot) {
    const FailureEntry* left_by = nullptr;
    int rows = 0;
    for (const FailureEntry& f : kFailures) {
      if (f.message.slot != slot) continue;
      if (left_by != nullptr && !same(*left_by, f)) return false;
      left_by = &f;
      rows = 1;
    }
    for (const UnshownSlot& u : kSlotsNoRunShows) rows += u.message.slot == slot ? 1 : 0;
    if (rows != 1) return false;
  }
  return true;
}

constexpr bool rows_in_order() {
  for (std::size_t i = 0; i < std::size(kFailures); ++i) {
    if (static_cast<std::size_t>(kFailures[i].failure) != i) return false;
  }
  return true;
}

// Two ways to fail with one exit status say the same of it in --help.
constexpr bool one_help_line_per_status() {
  for (const FailureEntry& a : kFailures) {
    for (const FailureEntry& b : kFailures) {
      if (a.exit_status == b.exit_status &&
          (a.status_help.japanese != b.status_help.japanese || a.status_help.english != b.status_help.english)) {
        return false;
      }
    }
  }
  return true;
}

// Each history counter is raised by one way to fail, whose name it takes.
constexpr bool one_failure_per_counter() {
  for (int counter = 0; counter < kFailureCounters; ++counter) {
    int raised_by = 0;
    for (const FailureEntry& f : kFailures) raised_by += static_cast<int>(f.counter) == counter ? 1 : 0;
    if (raised_by != 1) return false;
  }
  return true;
}

}  // namespace failure_checks

static_assert(std::size(kFailures) == kFailureCount, "one row of kFailures for each Failure");
static_assert(failure_checks::rows_in_order(), "the rows of kFailures follow the order of Failure");
static_assert(failure_checks::slots_complete_and_consistent(), "each message slot has its texts once");
static_assert(failure_checks::one_help_line_per_status(), "one --help line for each exit status");
static_assert(failure_checks::one_failure_per_counter(), "each history counter is raised by one failure");

// The message slots in use, 1 .. kMessageSlots.
inline constexpr int kMessageSlots = failure_checks::highest_slot();

const FailureEntry& failure_entry(Failure failure);

// The text of message slot `slot` (1 .. kMessageSlots) and tkzhist's name
// for it: the failure's that leaves it, else its own.  nullopt for any
// other number.
struct SlotWords {
  Bilingual text;
  Bilingual name;
};
std::optional<SlotWords> message_slot(int slot);

// The failure that raises history counter `counter` (0 .. 7).
const FailureEntry* failure_counted_in(int counter);

// Shows what the failure shows, raises its counter and ends the run its
// way with its exit status.  What a caller shows beyond the table (a
// status word, a result code) it shows before.
[[noreturn]] void fail_run(RunState& run, Failure failure);

}  // namespace tkz
