// Keys told apart by when their bytes arrived: by the decoder, from the
// times it is given, and by the keyboard over a pseudo-terminal, where the
// program looks long after the keys were typed.
#include "platform/posix/posix_keyboard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/key_decoder.h"
#include "platform/pseudo_terminal.h"

namespace tkz {
namespace {

constexpr uint16_t kSeq = kKeyEscapeSequence;
constexpr Micros kMs = 1000;

TEST(KeyDecoder, BytesFurtherApartThanTheSequenceGapAreKeysOfTheirOwn) {
  struct Byte {
    char value;
    Micros at;
  };
  const Micros gap = KeyDecoder::kSequenceGap;
  const struct {
    const char* name;
    std::vector<Byte> bytes;
    std::vector<uint16_t> keys;
  } cases[] = {
      {"ESC, and q a second later", {{'\x1b', 0}, {'q', 1000 * kMs}}, {kKeyEsc, 'q'}},
      {"ESC, and x 0.3 s later", {{'\x1b', 0}, {'x', 300 * kMs}}, {kKeyEsc, 'x'}},
      {"ESC, and [ just past the gap", {{'\x1b', 0}, {'[', gap + 1}, {'A', gap + 1}}, {kKeyEsc, '[', 'A'}},
      {"Alt-x: ESC and x at once", {{'\x1b', 0}, {'x', 0}}, {kSeq}},
      {"an arrow at once", {{'\x1b', 0}, {'[', 0}, {'A', 0}}, {kSeq}},
      {"an arrow in pieces within the gap", {{'\x1b', 0}, {'[', gap}, {'2', 2 * gap}, {'~', 3 * gap}}, {kSeq}},
      {"an arrow, ESC a second later, an arrow again",
       {{'\x1b', 0}, {'[', 0}, {'B', 0}, {'\x1b', 1000 * kMs}, {'\x1b', 2000 * kMs}, {'[', 2000 * kMs},
        {'B', 2000 * kMs}},
       {kSeq, kKeyEsc, kSeq}},
      {"a sequence cut off by a pause", {{'\x1b', 0}, {'[', 0}, {'1', 0}, {'z', 200 * kMs}}, {kSeq, 'z'}},
  };
  for (const auto& c : cases) {
    KeyDecoder decoder;
    std::deque<uint16_t> keys;
    for (const Byte& b : c.bytes) decoder.feed(static_cast<uint8_t>(b.value), 5'000 * kMs + b.at, keys);
    decoder.flush(keys);
    EXPECT_EQ(std::vector<uint16_t>(keys.begin(), keys.end()), c.keys) << c.name;
  }
}

// The terminal of a user who types while the program is busy elsewhere.
class PosixKeyboardArrivals : public ::testing::Test {
 protected:
  void SetUp() override {
    slave_ = ::open(pty_.slave_path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
  }
  void TearDown() override {
    if (slave_ >= 0) ::close(slave_);
  }
  // Types `key`, and returns once `keyboard` has taken it in, however long
  // the machine keeps it from that.
  void type(PosixKeyboard& keyboard, char key) {
    const std::size_t before = keyboard.bytes_arrived();
    pty_.write(std::string(1, key));
    for (int i = 0; i < 10'000; ++i) {
      if (keyboard.bytes_arrived() > before) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FAIL() << "the keyboard never took the key in";
  }

  testing::PseudoTerminal pty_;
  int slave_ = -1;
};

TEST_F(PosixKeyboardArrivals, AnEscTypedAMomentBeforeAnotherKeyIsStillTheEscKeyAtTheNextLook) {
  PosixKeyboard keyboard(slave_);
  EXPECT_EQ(keyboard.key_waiting(), 0);  // the program's first look: key mode
  type(keyboard, '\x1b');
  std::this_thread::sleep_for(std::chrono::microseconds(2 * KeyDecoder::kSequenceGap));
  type(keyboard, 'x');
  // The program looks only now, with both keys waiting.
  EXPECT_EQ(keyboard.key_read(), kKeyEsc);
  EXPECT_EQ(keyboard.key_read(), 'x');
  EXPECT_EQ(keyboard.key_read(), 0);

  // Typed together they are one key still: the terminal's Alt-x.
  const std::size_t before = keyboard.bytes_arrived();
  pty_.write("\x1by");
  while (keyboard.bytes_arrived() < before + 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(keyboard.key_read(), kSeq);
  EXPECT_EQ(keyboard.key_read(), 0);
}

}  // namespace
}  // namespace tkz
