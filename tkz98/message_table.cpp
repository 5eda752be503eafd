#include "tkz98/message_table.h"

#include "platform/program_help.h"
#include "tkz98/run_state.h"

namespace tkz {
namespace {

constexpr const char* kJapanese[11] = {
    "ホストが準備中の為、中止しました.",
    "データが送れません.モデム等を確認して下さい.",
    "通信異常",
    "",
    "リザルトが返って来ません.モデムを確認して下さい.",
    "ダイヤル後リザルトが返って来ないので中止しました.",
    "設定時間内に接続ができませんでした.",
    "ホストがビジーの為、中止しました.",
    "接続に失敗しました.",
    "本日はご利用できません.",
    "コマンド送出速度が速すぎます.",
};

constexpr const char* kEnglish[11] = {
    "Host is busy now.",
    "Cannot send data ! Check your modem. ",
    "Cannot set TKZ",
    "",
    "No result ! Check your modem.",
    "No result ! TKZ was stopped.",
    "Connot connect.",
    "Host is busy.",
    "Connect error",
    "Host is busy today.",
    "Too fast sending speed of AT command.",
};

}  // namespace

MessageTable::MessageTable() {
  slots[0] = std::string(33, ' ');
  for (int k = 1; k <= 11; ++k) {
    slots[static_cast<std::size_t>(k)] = kJapanese[k - 1];
    slots[static_cast<std::size_t>(k + 11)] = kEnglish[k - 1];
  }
}

void use_english_messages(RunState& run) {
  if (run.settings.language == 0) return;
  for (int k = 11; k >= 1; --k) {
    run.messages.slots[static_cast<std::size_t>(k)] = run.messages.slots[static_cast<std::size_t>(k + 11)];
  }
  run.settings.language = 0;
}

void show_highlighted(RunState& run, std::string_view text) {
  run.platform.console_write("\x1b[1K\x1b[5;33m\r");
  run.platform.console_write(text);
  run.platform.console_write("\x1b[0m\n");
}

void show_failure(RunState& run, int slot) {
  run.settings.outcome_slot = static_cast<int16_t>(slot);
  show_highlighted(run, run.messages.text(slot));
}

void show_banner(RunState& run) {
  if (run.settings.quiet != 0) return;
  const std::string version(tkz_version());
  run.platform.console_write(run.settings.language != 0 ? "\nTKZ for DOS98 version " + version + "\n"
                                                        : "\nTKZ for DOS version " + version + "\n");
}

}  // namespace tkz
