// Every exit status of tkz98, each once in kExitStatuses: the code, its line
// in --help, the failure it ends (none for the ends that are no failure),
// and what the service that starts tkz98 makes of it.  The failures' table
// takes its statuses from here; --help lists these rows; the tests check
// the manual page's EXIT STATUS, and the unit's SuccessExitStatus= and the
// statuses it calls again after, against them.
//
// To add a status: its row here, in the order --help lists them, its entry
// in tkz98(1), and, for a success or a status to call again after, the
// unit's lines that name them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/host_exit.h"
#include "tkz98/bilingual.h"
#include "tkz98/failure_kind.h"

namespace tkz {

// What the service (tkz98.service) makes of a status.
enum class ForService {
  success,  // nothing was wrong
  retry,    // a failure that may pass: called again a little later, a few times
  failure,  // a failure that calling again cannot mend
};

struct ExitStatus {
  int16_t code;  // as the program ends; the host keeps it modulo 256
  ForService service;
  Bilingual help;
  std::optional<Failure> failure{};
};

// The ends that are no failure.
inline constexpr int16_t kSetOrCorrected = 0;
inline constexpr int16_t kNothingDue = -1;
inline constexpr int16_t kNothingToDo = 13;

inline constexpr ExitStatus kExitStatuses[] = {
    {kSetOrCorrected, ForService::success,
     {"サービスから時計を設定した. または電話せずに補正した",
      "the clock was set from the service, or no call was due and a correction was applied"}},
    {kNothingDue, ForService::success, {"電話する日ではなく, 補正もしなかった", "no call was due and no correction was applied"}},
    {kNothingToDo, ForService::success,
     {"何もしない: 他の時刻源が時計を同期している (電話も補正もしない)",
      "nothing to do: another time source keeps the clock synchronised (no call, no correction)"}},
    {kHardwareClockUnset, ForService::failure,
     {"0 と同じだがハードウェア時計を設定できない: 再起動すると設定は失われる",
      "as 0, but the hardware clock could not be set: the setting will not outlive a reboot"}},
    {1, ForService::failure, {"オプションの指定の誤り", "a bad option"}, Failure::bad_option},
    {2, ForService::failure,
     {"シリアルポートを初期化できない (他のプログラムが使用中など), またはホストの設定が使えない",
      "the serial port could not be initialised (or another program holds it), or a host setting is unusable"},
     Failure::port_init},
    {3, ForService::failure, {"ポートが文字を送れない (K がないとき)", "the port refused a character (without option K)"},
     Failure::send_failed},
    {-2, ForService::failure,
     {"ESC またはシグナル (SIGINT, SIGTERM, SIGHUP) で中断した", "stopped by ESC or a signal (SIGINT, SIGTERM, SIGHUP)"},
     Failure::stopped},
    {4, ForService::retry, {"ダイヤル後, モデムからリザルトが返らない", "no answer from the modem after the dial command"},
     Failure::no_dial_result},
    {5, ForService::retry, {"NO CARRIER: 設定時間内に接続できない", "NO CARRIER: no connection within the modem's time"},
     Failure::no_carrier},
    {6, ForService::retry, {"BUSY: 話し中", "BUSY"}, Failure::busy},
    {7, ForService::retry, {"ダイヤルにその他の失敗のリザルト", "another failing answer to the dial command"},
     Failure::dial_failed},
    {8, ForService::retry, {"標準時間サービスとのやりとりに失敗した", "the exchange with the time service failed"},
     Failure::service},
    // A modem still off, or not yet ready, after a boot.
    {9, ForService::retry,
     {"モデムの設定コマンドにリザルトがない, または数字でない",
      "a modem set-up command got no answer, or an answer that is no number"},
     Failure::no_modem_result},
    {9, ForService::retry,
     {"コマンド送出速度が速すぎる: リザルトがコマンドより先に来た (Dn を大きく)",
      "commands sent too fast: the answer came before the command was sent (a larger Dn)"},
     Failure::too_fast},
    {10, ForService::failure,
     {"時計を設定できない (権限がない, 時計のファイルに書けない)",
      "the clock cannot be set (no privilege, the clock file cannot be written)"},
     Failure::clock_unsettable},
    // Also a run that set the clock but could not keep its record after all.
    {11, ForService::failure,
     {"来歴ファイルまたはログファイルに書けない (ダイヤルの前), または記録を残せなかった",
      "the history or the log cannot be written (found before dialling), or the run's record was lost"},
     Failure::record_unwritable},
    // With TKZ_REFCLOCK; also a call whose later samples the daemon refused.
    {14, ForService::failure,
     {"時刻デーモンの参照時計 (TKZ_REFCLOCK) がサンプルを受け取れない (ダイヤルの前)",
      "the time daemon's reference clock (TKZ_REFCLOCK) cannot take samples (found before dialling)"},
     Failure::refclock_unusable},
    {14, ForService::failure,
     {"時刻デーモンが通話中にサンプルを受け取らなくなった", "the time daemon stopped taking the call's samples"},
     Failure::refclock_lost},
};

namespace exit_status_checks {

constexpr int rows_of(Failure failure) {
  int rows = 0;
  for (const ExitStatus& s : kExitStatuses) rows += s.failure == failure ? 1 : 0;
  return rows;
}

constexpr bool one_row_per_failure() {
  for (std::size_t f = 0; f < kFailureCount; ++f) {
    if (rows_of(static_cast<Failure>(f)) != 1) return false;
  }
  return true;
}

// The service sees the code alone: the rows of one code agree on what it
// makes of it, and a code that two failures share is no end that is not a
// failure.
constexpr bool one_meaning_for_the_service_per_code() {
  for (const ExitStatus& a : kExitStatuses) {
    for (const ExitStatus& b : kExitStatuses) {
      if (&a == &b || (a.code & 0xFF) != (b.code & 0xFF)) continue;
      if (a.service != b.service || !a.failure || !b.failure) return false;
    }
  }
  return true;
}

}  // namespace exit_status_checks

static_assert(exit_status_checks::one_row_per_failure(), "each failure has its exit status in one row");
static_assert(exit_status_checks::one_meaning_for_the_service_per_code(),
              "the rows of one status say the same to the service");

// The status a failure ends the run with.
constexpr int16_t exit_status_of(Failure failure) {
  for (const ExitStatus& s : kExitStatuses) {
    if (s.failure == failure) return s.code;
  }
  return 0;
}

// The status of a run whose record (the history or the log line) cannot
// be written, or could not be kept after all: never success.
inline constexpr int16_t kRecordNotKept = exit_status_of(Failure::record_unwritable);
// The status of a run whose samples, or some of them, the time daemon's
// reference clock did not take.
inline constexpr int16_t kRefclockUnusable = exit_status_of(Failure::refclock_lost);

}  // namespace tkz
