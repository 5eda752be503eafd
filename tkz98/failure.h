// The ways a run fails, each once, in kFailures: the message slot it leaves
// (with the slot's texts in both languages), the history counter it raises,
// how far the run must go back to end (nothing opened yet, the port in use,
// or a call up), and the name tkzhist gives it; its exit status is in the
// table of every status (exit_status.h).  The message table, tkzhist's
// reading of the log and its names for the counters and the failures are
// all built from these rows.
//
// To add a way to fail: a name in Failure (before `count`), its row in
// kFailures at the same place, its exit status's row in kExitStatuses, and a
// call of fail_run() where it happens.  A new message slot takes the next number
// after the last one in use; the compile-time checks below refuse a slot
// left without a text or given two texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "tkz98/bilingual.h"
#include "tkz98/exit_status.h"
#include "tkz98/failure_kind.h"

namespace tkz {

struct RunState;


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
  Ending ending;
  Bilingual name;  // tkzhist's name for the failure, its slot and its counter
};

inline constexpr FailureEntry kFailures[] = {
    {// The caller shows its own line.
     .failure = Failure::bad_option,
     .counter = FailureCounter::bad_option,
     .ending = Ending::finish,
     .name = {"オプション誤り", "bad option"}},
    {// The caller shows the port's status word.
     .failure = Failure::port_init,
     .counter = FailureCounter::port,
     .ending = Ending::finish,
     .name = {"ポート初期化失敗", "serial port failed"}},
    {.failure = Failure::send_failed,
     .message = {2, {"データが送れません.モデム等を確認して下さい.", "Cannot send data ! Check your modem. "}},
     .show_slot = true,
     .ending = Ending::exit_path,
     .name = {"データ送出不能", "cannot send to the modem"}},
    {.failure = Failure::stopped,
     .ending = Ending::exit_path,
     .name = {"中断", "stopped"}},
    {.failure = Failure::no_dial_result,
     .message = {6, {"ダイヤル後リザルトが返って来ないので中止しました.", "No result ! TKZ was stopped."}},
     .show_slot = true,
     .counter = FailureCounter::no_dial_result,
     .ending = Ending::hang_up,
     .name = {"ダイヤル後無応答", "no result after dialling"}},
    {.failure = Failure::no_carrier,
     .message = {7, {"設定時間内に接続ができませんでした.", "Connot connect."}},
     .show_slot = true,
     .note = {"トーン／パルス選択の誤り、回線の異常、ホスト準備中等が考えられます.\n"
              "設定時間＝モデムＳ７レジスターの値（TKZ.DOC 参照）\n",
              ""},
     .counter = FailureCounter::no_carrier,
     .ending = Ending::hang_up,
     .name = {"接続できず", "no connection (NO CARRIER)"}},
    {.failure = Failure::busy,
     .message = {8, {"ホストがビジーの為、中止しました.", "Host is busy."}},
     .show_slot = true,
     .counter = FailureCounter::busy,
     .ending = Ending::hang_up,
     .name = {"ビジー", "busy (BUSY)"}},
    {// The caller shows the slot with the result code.
     .failure = Failure::dial_failed,
     .message = {9, {"接続に失敗しました.", "Connect error"}},
     .counter = FailureCounter::dial_failed,
     .ending = Ending::hang_up,
     .name = {"接続失敗", "connect error"}},
    {.failure = Failure::service,
     .message = {3, {"通信異常", "Cannot set TKZ"}},
     .show_slot = true,
     .counter = FailureCounter::service,
     .ending = Ending::hang_up,
     .name = {"通信異常", "time service exchange failed"}},
    {.failure = Failure::no_modem_result,
     .message = {5, {"リザルトが返って来ません.モデムを確認して下さい.", "No result ! Check your modem."}},
     .show_slot = true,
     .counter = FailureCounter::no_modem_result,
     .ending = Ending::hang_up,
     .name = {"モデム無応答", "no result from the modem"}},
    {.failure = Failure::too_fast,
     .message = {11, {"コマンド送出速度が速すぎます.", "Too fast sending speed of AT command."}},
     .show_slot = true,
     .note = {"Dn ｵﾌﾟｼｮﾝ (ﾃﾞﾌｫﾙﾄ n=6) の数値を大きくして下さい. 例 TKZ D7 \n",
              "Make n of Dn parameter bigger.(defaut n=6) \n"},
     .counter = FailureCounter::too_fast,
     .ending = Ending::hang_up,
     .name = {"コマンド送出速度過大", "commands sent too fast"}},
    {// The caller shows the host's reason.
     .failure = Failure::clock_unsettable,
     .ending = Ending::finish,
     .name = {"時計を設定できない", "clock cannot be set"}},
    {// The caller shows which file and why; a run that set the clock but
     // could not keep its record ends with this status instead of 0.
     .failure = Failure::record_unwritable,
     .ending = Ending::finish,
     .name = {"記録できない", "record cannot be written"}},
    {// The caller shows which reference clock and why.
     .failure = Failure::refclock_unusable,
     .ending = Ending::finish,
     .name = {"参照時計が使えない", "reference clock unusable"}},
    {// The caller shows why; the call is up.
     .failure = Failure::refclock_lost,
     .ending = Ending::hang_up,
     .name = {"サンプルを渡せない", "samples not taken"}},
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
