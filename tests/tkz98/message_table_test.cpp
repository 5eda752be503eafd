/*
 * Checks the message slots and the functions that print from them, comparing whole console
 * contents on a simulated platform. show_failure prints the text in force for a slot and records
 * the slot in the run's settings; use_english_messages changes the texts in force, so that the
 * same slot number then prints in English. The banner follows the language and quiet settings.
 */
#include "tkz98/message_table.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_platform.h"
#include "tkz98/run_state.h"

namespace tkz {
namespace {

TEST(MessageTable, SlotsAtLoad) {
  MessageTable table;
  EXPECT_EQ(table.text(0), std::string(33, ' '));
  EXPECT_EQ(table.text(3), "通信異常");
  // The English text of slot k follows the texts in force, at k + kMessageSlots.
  EXPECT_EQ(table.text(kMessageSlots + 3), "Cannot set TKZ");
  EXPECT_EQ(table.text(kMessageSlots + 2), "Cannot send data ! Check your modem. ");  // the trailing blank is part of it
  EXPECT_EQ(table.text(kMessageSlots + 11), "Too fast sending speed of AT command.");
  EXPECT_EQ(table.text(9), "接続に失敗しました.");
}

TEST(MessageTable, HighlightedFailureSetsTheOutcomeSlot) {
  SimPlatform sim;
  RunState run(sim);
  show_failure(run, 3);
  EXPECT_EQ(sim.console(), "\x1b[1K\x1b[5;33m\r通信異常\x1b[0m\n");
  EXPECT_EQ(run.settings.outcome_slot, 3);

  // Emptied first, since the comparison is against the whole console. Slot 3 must now give the
  // text found at kMessageSlots + 3 above.
  sim.clear_console();
  use_english_messages(run);
  show_failure(run, 3);
  EXPECT_EQ(sim.console(), "\x1b[1K\x1b[5;33m\rCannot set TKZ\x1b[0m\n");
}

TEST(MessageTable, BannerByLanguageAndQuiet) {
  SimPlatform sim;
  RunState run(sim);
  show_banner(run);
  EXPECT_EQ(sim.console(), "\nTKZ for DOS98 version 2.3\n");
  sim.clear_console();
  run.settings.language = 0;
  show_banner(run);
  EXPECT_EQ(sim.console(), "\nTKZ for DOS version 2.3\n");
  sim.clear_console();
  run.settings.quiet = 1;
  show_banner(run);
  EXPECT_EQ(sim.console(), "");
}

}  // namespace
}  // namespace tkz
