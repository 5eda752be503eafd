// The simulated port's basics that every program test relies on.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/sim/sim_platform.h"

namespace tkz {
namespace {

TEST(SimPort, ReceivesWhatWasDeliveredWhenItsTimeHasCome) {
  SimPlatform sim;
  SerialParams p;
  p.receive_timeout = 2;
  ASSERT_TRUE(sim.port_init(1, p).ok());
  const Micros start = sim.now();
  sim.deliver("OK", start + 300'000, 1'000);
  EXPECT_EQ(sim.port_waiting(), 0);
  Result<uint8_t> ch = sim.port_receive();  // waits for the first one
  ASSERT_TRUE(ch.ok());
  EXPECT_EQ(*ch, 'O');
  EXPECT_EQ(sim.now(), start + 300'000);
  sim.advance(1'000);
  EXPECT_EQ(sim.port_waiting(), 1);
  ch = sim.port_receive();
  ASSERT_TRUE(ch.ok());
  EXPECT_EQ(*ch, 'K');
  // Nothing more: the receive lasts the time-out, two units of one second.
  const Micros before = sim.now();
  EXPECT_EQ(sim.port_receive().error(), ETIMEDOUT);
  EXPECT_EQ(sim.now() - before, 2'000'000);
}

TEST(SimPort, ClockReadingsCostTheirTimeAndSendsAreRecorded) {
  SimPlatform sim;
  sim.set_reading_cost(250);
  const Micros start = sim.now();
  for (int i = 0; i < 4; ++i) sim.get_time();
  EXPECT_EQ(sim.now(), start + 1'000);
  EXPECT_FALSE(sim.port_send('A').ok());  // not initialised
  ASSERT_TRUE(sim.port_init(1, SerialParams{}).ok());
  EXPECT_TRUE(sim.dtr());
  ASSERT_TRUE(sim.port_send('A').ok());
  EXPECT_EQ(sim.sent_text(), "A");
  EXPECT_EQ(sim.sent().back().at, start + 1'000);
  SerialParams off;
  off.command = kCommandDtrOff;
  EXPECT_TRUE(sim.port_command(1, off).ok());
  EXPECT_FALSE(sim.dtr());
}

}  // namespace
}  // namespace tkz
