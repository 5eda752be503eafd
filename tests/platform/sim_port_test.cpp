// The simulated port's basics that every program test relies on.
#include <gtest/gtest.h>

#include "platform/sim/sim_platform.h"

namespace tkz {
namespace {

TEST(SimPort, ReceivesWhatWasDeliveredWhenItsTimeHasCome) {
  SimPlatform sim;
  SerialParams p;
  p.receive_timeout = 2;
  ASSERT_EQ(sim.port_init(1, p), 0);
  const Micros start = sim.now();
  sim.deliver("OK", start + 300'000, 1'000);
  EXPECT_EQ(sim.port_waiting(), 0);
  uint8_t ch = 0;
  ASSERT_EQ(sim.port_receive(ch), 0);  // waits for the first one
  EXPECT_EQ(ch, 'O');
  EXPECT_EQ(sim.now(), start + 300'000);
  sim.advance(1'000);
  EXPECT_EQ(sim.port_waiting(), 1);
  ASSERT_EQ(sim.port_receive(ch), 0);
  EXPECT_EQ(ch, 'K');
  // Nothing more: the receive lasts the time-out, two units of one second.
  const Micros before = sim.now();
  EXPECT_NE(sim.port_receive(ch), 0);
  EXPECT_EQ(sim.now() - before, 2'000'000);
}

TEST(SimPort, ClockReadingsCostTheirTimeAndSendsAreRecorded) {
  SimPlatform sim;
  sim.set_reading_cost(250);
  const Micros start = sim.now();
  for (int i = 0; i < 4; ++i) sim.get_time();
  EXPECT_EQ(sim.now(), start + 1'000);
  EXPECT_NE(sim.port_send('A'), 0);  // not initialised
  ASSERT_EQ(sim.port_init(1, SerialParams{}), 0);
  EXPECT_TRUE(sim.dtr());
  ASSERT_EQ(sim.port_send('A'), 0);
  EXPECT_EQ(sim.sent_text(), "A");
  EXPECT_EQ(sim.sent().back().at, start + 1'000);
  SerialParams off;
  off.command = kCommandDtrOff;
  EXPECT_EQ(sim.port_command(1, off), 0);
  EXPECT_FALSE(sim.dtr());
}

}  // namespace
}  // namespace tkz
