#include "tkz98/failure.h"

#include <array>
#include <cstddef>

#include "tkz98/exit_path.h"
#include "tkz98/message_table.h"
#include "tkz98/modem_dialogue.h"
#include "tkz98/run_state.h"

namespace tkz {
namespace {

constexpr std::array<FailureEntry, 11> kFailures = {{
    // bad_option: the caller shows its own line
    {0, false, "", "", FailureCounter::bad_option, 1, Ending::finish},
    // port_init: the caller shows the port's status word
    {0, false, "", "", FailureCounter::port, 2, Ending::finish},
    // clock_unsettable: the caller shows the host's reason
    {0, false, "", "", FailureCounter::none, 10, Ending::finish},
    // send_failed
    {2, true, "", "", FailureCounter::none, 3, Ending::exit_path},
    // no_dial_result
    {6, true, "", "", FailureCounter::no_dial_result, 4, Ending::hang_up},
    // no_carrier
    {7, true,
     "トーン／パルス選択の誤り、回線の異常、ホスト準備中等が考えられます.\n"
     "設定時間＝モデムＳ７レジスターの値（TKZ.DOC 参照）\n",
     "", FailureCounter::no_carrier, 5, Ending::hang_up},
    // busy
    {8, true, "", "", FailureCounter::busy, 6, Ending::hang_up},
    // dial_failed: the caller shows the slot with the result code
    {9, false, "", "", FailureCounter::dial_failed, 7, Ending::hang_up},
    // service
    {3, true, "", "", FailureCounter::service, 8, Ending::hang_up},
    // no_modem_result
    {5, true, "", "", FailureCounter::no_modem_result, 9, Ending::hang_up},
    // too_fast
    {11, true, "Dn ｵﾌﾟｼｮﾝ (ﾃﾞﾌｫﾙﾄ n=6) の数値を大きくして下さい. 例 TKZ D7 \n",
     "Make n of Dn parameter bigger.(defaut n=6) \n", FailureCounter::too_fast, 9, Ending::hang_up},
}};

void count(RunState& run, FailureCounter counter) {
  switch (counter) {
    case FailureCounter::none: return;
    case FailureCounter::busy: ++run.history.busy_count; return;
    default: ++run.failure_count[static_cast<std::size_t>(counter)]; return;
  }
}

}  // namespace

const FailureEntry& failure_entry(Failure failure) { return kFailures[static_cast<std::size_t>(failure)]; }

void fail_run(RunState& run, Failure failure) {
  const FailureEntry& entry = failure_entry(failure);
  if (entry.slot != 0) {
    if (entry.show_slot) {
      show_failure(run, entry.slot);
    } else {
      run.settings.outcome_slot = static_cast<int16_t>(entry.slot);
    }
  }
  const char* note = pick(run, entry.note_japanese, entry.note_english);
  if (*note != '\0') run.platform.console_write(note);
  count(run, entry.counter);
  switch (entry.ending) {
    case Ending::finish: finish_run(run, entry.exit_status);
    case Ending::exit_path: exit_path(run, entry.exit_status);
    case Ending::hang_up: hang_up(run, entry.exit_status);
  }
  exit_path(run, entry.exit_status);
}

}  // namespace tkz
