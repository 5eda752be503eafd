// Console text and keys on the host, over pipes and a pseudo-terminal that
// stand for standard input and output.
#include "platform/posix/posix_console.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/posix_keyboard.h"
#include "platform/posix/posix_signals.h"
#include "platform/pseudo_terminal.h"

using namespace std::string_literals;

namespace tkz {
namespace {

using testing::PseudoTerminal;

class Pipe {
 public:
  Pipe() {
    if (::pipe(fds_) != 0) throw std::runtime_error("pipe");
  }
  ~Pipe() {
    close_write();
    ::close(fds_[0]);
  }
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  void write(const std::string& bytes) const {
    if (::write(fds_[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("pipe write");
    }
  }
  void close_write() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }
  std::string drain() const {
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fds_[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    return out;
  }

 private:
  int fds_[2];
};

// Everything written to a console over a pipe, read after the pipe closed.
std::string written(ConsoleEncoding encoding, const std::string& text) {
  Pipe out;
  PosixConsole(encoding, 0, out.write_end()).write(text);
  out.close_write();
  return out.drain();
}

// The console over pipes; the keyboard tests open a pseudo-terminal.
class PosixConsoleTest : public ::testing::Test {
 protected:
  void open_a_terminal() {
    pty_.emplace();
    slave_ = ::open(pty_->slave_path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    ASSERT_EQ(::tcgetattr(slave_, &original_), 0);
    ASSERT_NE(original_.c_lflag & ICANON, 0u);
  }
  void TearDown() override {
    if (slave_ >= 0) ::close(slave_);
  }
  tcflag_t local_flags() const {
    termios now;
    ::tcgetattr(slave_, &now);
    return now.c_lflag;
  }

  std::optional<PseudoTerminal> pty_;
  int slave_ = -1;
  termios original_;
};

TEST_F(PosixConsoleTest, ATerminalGetsTheTextAsItIsInTheConsoleEncoding) {
  open_a_terminal();
  termios raw = original_;
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // the bytes as written, no CR added
  ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &raw), 0);
  const std::string text = "\x1b[1K\rATZ\x1b[1K\x1b[5;33m\r通信異常～－\x1b[0m\r\n";
  const struct {
    ConsoleEncoding encoding;
    std::string bytes;
  } cases[] = {
      {ConsoleEncoding::utf8, text},
      {ConsoleEncoding::cp932,
       "\x1b[1K\rATZ\x1b[1K\x1b[5;33m\r\x92\xca\x90\x4d\x88\xd9\x8f\xed\x81\x60\x81\x7c\x1b[0m\r\n"},
  };
  for (const auto& c : cases) {
    PosixConsole console(c.encoding, 0, slave_);
    console.write(text);
    console.finish_line();
    EXPECT_EQ(pty_->read(c.bytes.size() + 1, std::chrono::milliseconds(300)), c.bytes);
  }
}

TEST_F(PosixConsoleTest, OtherOutputGetsPlainLinesInTheConsoleEncoding) {
  const std::string text = "\x1b[1K\rATZ\x1b[1K\x1b[5;33m\r通信異常～－\x1b[0m\r\n";
  EXPECT_EQ(written(ConsoleEncoding::utf8, text), "通信異常～－\n");
  EXPECT_EQ(written(ConsoleEncoding::cp932, text), "\x92\xca\x90\x4d\x88\xd9\x8f\xed\x81\x60\x81\x7c\n");
  // A prompt stands on its own line before the answer is read.
  Pipe in;
  Pipe out;
  in.write("1998-3-5\n");
  in.close_write();
  PosixConsole console(ConsoleEncoding::utf8, in.read_end(), out.write_end());
  console.write("\x1b[2K日付を入力してください: ");
  EXPECT_EQ(console.read_line(19), ConsoleLine{"1998-3-5"});
  console.write("done");
  console.finish_line();
  out.close_write();
  EXPECT_EQ(out.drain(), "日付を入力してください: \ndone\n");
}

TEST_F(PosixConsoleTest, AWriteToAClosedConsoleIsLostWithoutEndingTheProgram) {
  SignalGuard signals;  // SIGPIPE ignored, as in every run
  Pipe out;
  ::close(out.read_end());
  PosixConsole(ConsoleEncoding::utf8, 0, out.write_end()).write("lost\n");
  SUCCEED();
}

// The lines a console reads from `input` until the end, each with at most
// `max` bytes.
std::vector<std::optional<ConsoleLine>> lines(const std::string& input, std::size_t max,
                                              ConsoleEncoding encoding = ConsoleEncoding::utf8) {
  Pipe in;
  in.write(input);
  in.close_write();
  PosixConsole console(encoding, in.read_end(), 1);
  std::vector<std::optional<ConsoleLine>> out;
  for (;;) {
    out.push_back(console.read_line(max));
    if (!out.back()) return out;
  }
}

// A line that did not fit, as the console gives its start.
ConsoleLine longer(std::string start) { return ConsoleLine{std::move(start), true}; }

TEST_F(PosixConsoleTest, ReadsOneLineAtATime) {
  using Lines = std::vector<std::optional<ConsoleLine>>;
  const struct {
    std::string input;
    std::size_t max;
    Lines expected;
  } cases[] = {
      {"", 41, {std::nullopt}},
      {"\n", 41, {ConsoleLine{""}, std::nullopt}},
      {"1\n2\r\n\r\n", 41, {ConsoleLine{"1"}, ConsoleLine{"2"}, ConsoleLine{""}, std::nullopt}},
      {"last line", 41, {ConsoleLine{"last line"}, std::nullopt}},
      {"a\rb\n", 41, {ConsoleLine{"a\rb"}, std::nullopt}},  // only the CR before the LF goes
      {std::string("a\0b\n", 4), 41, {ConsoleLine{std::string("a\0b", 3)}, std::nullopt}},  // a NUL is a byte
      {"0123456789\nnext\n", 4, {longer("0123"), ConsoleLine{"next"}, std::nullopt}},
      {"0123\r\n", 4, {ConsoleLine{"0123"}, std::nullopt}},
      {"0123\r", 4, {ConsoleLine{"0123"}, std::nullopt}},
      {"01234\r\n", 4, {longer("0123"), std::nullopt}},
      {"0123\r\r\n", 4, {longer("0123"), std::nullopt}},
      {"ab通信\n", 4, {longer("ab"), std::nullopt}},  // never half a character
      {"ab通信\n", 5, {longer("ab通"), std::nullopt}},
      {"ab通\n", 5, {ConsoleLine{"ab通"}, std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines(c.input, c.max), c.expected) << c.input << " / " << c.max;
}

TEST_F(PosixConsoleTest, ReadsCodePage932LinesAsUtf8) {
  using Lines = std::vector<std::optional<ConsoleLine>>;
  // ソ is 83 5C: its second byte is a backslash, and not a character of its own.
  EXPECT_EQ(lines("\x83\x5c\x95\x5c\r\nC:\\TKZ\n", 41, ConsoleEncoding::cp932),
            (Lines{ConsoleLine{"ソ表"}, ConsoleLine{"C:\\TKZ"}, std::nullopt}));
  // The limit counts the console's bytes: two for each of these.
  EXPECT_EQ(lines("a\x83\x5c\x95\x5c\n", 4, ConsoleEncoding::cp932), (Lines{longer("aソ"), std::nullopt}));
  EXPECT_EQ(lines("\x83\x5c\x95\x5c\n", 4, ConsoleEncoding::cp932), (Lines{ConsoleLine{"ソ表"}, std::nullopt}));
}

TEST_F(PosixConsoleTest, CutsOnCharacterBoundaries) {
  const struct {
    std::string text;
    std::size_t max;
    ConsoleEncoding encoding;
    std::size_t cut;
  } cases[] = {
      {"abc", 5, ConsoleEncoding::utf8, 3},         {"abc", 2, ConsoleEncoding::utf8, 2},
      {"a通", 2, ConsoleEncoding::utf8, 1},         {"a通", 4, ConsoleEncoding::utf8, 4},
      {"通", 0, ConsoleEncoding::utf8, 0},          {"a\x83\x5c", 2, ConsoleEncoding::cp932, 1},
      {"a\x83\x5cz", 3, ConsoleEncoding::cp932, 3}, {"\xb1\xb2", 1, ConsoleEncoding::cp932, 1},  // half-width kana
  };
  for (const auto& c : cases) EXPECT_EQ(character_cut(c.text, c.max, c.encoding), c.cut) << c.text << " " << c.max;
}

TEST_F(PosixConsoleTest, ALineIsNotReadOnceAStopSignalArrived) {
  SignalGuard signals;
  Pipe in;
  in.write("answer\n");
  ::raise(SIGINT);  // raises the flag, ends nothing
  EXPECT_TRUE(stop_signal_received());
  EXPECT_EQ(PosixConsole(ConsoleEncoding::utf8, in.read_end(), 1).read_line(41), std::nullopt);
}

TEST_F(PosixConsoleTest, AStopSignalWhileALineIsAwaitedEndsTheWaitWithoutAKey) {
  SignalGuard signals;
  Pipe in;
  std::atomic<bool> returned{false};
  std::atomic<bool> key_sent{false};
  // The signal is taken on another thread, so that it interrupts no read
  // of this one: only a wait that watches the signal's descriptor ends.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigset_t before;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &stop, &before), 0);
  std::thread other([&] {
    ::pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(::getpid(), SIGTERM);
    // A key long after, which only a wait the signal did not end takes.
    for (int i = 0; i < 1000 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!returned) {
      key_sent = true;
      in.write("late\n");
    }
  });
  const std::optional<ConsoleLine> line = PosixConsole(ConsoleEncoding::utf8, in.read_end(), 1).read_line(41);
  returned = true;
  other.join();
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  EXPECT_EQ(line, std::nullopt);
  EXPECT_TRUE(stop_signal_received());
  EXPECT_FALSE(key_sent) << "the wait went on until a key came";
}

TEST_F(PosixConsoleTest, KeyboardWithoutATerminalHasNoKeyButConsoleKeysAreBytes) {
  Pipe in;
  in.write("\x1by");
  in.close_write();
  PosixKeyboard keyboard(in.read_end());
  EXPECT_EQ(keyboard.key_waiting(), 0);
  EXPECT_EQ(keyboard.key_read(), 0);
  EXPECT_EQ(keyboard.read_key(), 0x1b);
  EXPECT_EQ(keyboard.read_key(), 'y');
  EXPECT_EQ(keyboard.read_key(), std::nullopt);
}

TEST_F(PosixConsoleTest, EscTypedBeforeTheFirstLookIsNotLostNorEchoed) {
  open_a_terminal();
  pty_->write("\x1b");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  pty_->read(16, std::chrono::milliseconds(50));  // the terminal's own echo while it was cooked
  {
    PosixKeyboard keyboard(slave_);
    EXPECT_EQ(keyboard.key_waiting(), kKeyEsc);
    EXPECT_EQ(keyboard.key_waiting(), kKeyEsc);  // stays waiting
    EXPECT_EQ(local_flags() & (ICANON | ECHO), 0u);
    EXPECT_NE(local_flags() & ISIG, 0u);  // Ctrl-C still signals
    EXPECT_EQ(keyboard.key_read(), kKeyEsc);
    EXPECT_EQ(keyboard.key_waiting(), 0);

    const std::size_t before = keyboard.bytes_arrived();
    pty_->write("q\x00\x1b"s);
    while (keyboard.bytes_arrived() < before + 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(keyboard.key_read(), 'q');
    EXPECT_EQ(keyboard.key_read(), kKeyEsc);  // a NUL has no key value and is skipped
    EXPECT_EQ(pty_->read(16, std::chrono::milliseconds(50)), "");  // nothing echoed
    keyboard.restore();
    EXPECT_EQ(local_flags(), original_.c_lflag);
    keyboard.key_waiting();  // back into key mode
  }
  EXPECT_EQ(local_flags(), original_.c_lflag);  // and out of it at the end
}

TEST_F(PosixConsoleTest, ArrowAndFunctionKeysAreOneKeyEachAndNotEsc) {
  open_a_terminal();
  constexpr uint16_t kSeq = kKeyEscapeSequence;
  const struct {
    const char* name;
    std::string typed;  // as the terminal sends it, at once
    std::vector<uint16_t> keys;
  } cases[] = {
      {"up", "\x1b[A", {kSeq}},
      {"F1 (SS3)", "\x1bOP", {kSeq}},
      {"F5", "\x1b[15~", {kSeq}},
      {"Ctrl-right", "\x1b[1;5C", {kSeq}},
      {"F1 on the Linux console", "\x1b[[A", {kSeq}},
      {"Alt-x", "\x1bx", {kSeq}},
      {"keys around a sequence", "a\x1b[Bz", {'a', kSeq, 'z'}},
      {"an arrow, then ESC", "\x1b[D\x1b", {kSeq, kKeyEsc}},
      {"ESC twice", "\x1b\x1b", {kKeyEsc, kKeyEsc}},
      {"ESC and Tab", "\x1b\t", {kKeyEsc, '\t'}},
  };
  PosixKeyboard keyboard(slave_);
  keyboard.key_waiting();  // key mode, in which the keyboard takes in what is typed
  for (const auto& c : cases) {
    const std::size_t before = keyboard.bytes_arrived();
    pty_->write(c.typed);
    while (keyboard.bytes_arrived() < before + c.typed.size()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::vector<uint16_t> keys;
    while (const uint16_t key = keyboard.key_read()) keys.push_back(key);
    EXPECT_EQ(keys, c.keys) << c.name;
  }

  // A sequence that reaches the program in two pieces, well within the
  // moment an ESC is given, is still one key.
  const std::size_t before = keyboard.bytes_arrived();
  pty_->write("\x1b[");
  while (keyboard.bytes_arrived() < before + 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::thread rest([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pty_->write("24~");
  });
  EXPECT_EQ(keyboard.key_read(), kSeq);
  rest.join();
  EXPECT_EQ(keyboard.key_waiting(), 0);
}

TEST_F(PosixConsoleTest, AConsoleKeyIsReadWithoutEchoOrEnter) {
  open_a_terminal();
  PosixKeyboard keyboard(slave_);
  std::thread user([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pty_->write("yes");
  });
  EXPECT_EQ(keyboard.read_key(), 'y');
  user.join();
  EXPECT_EQ(local_flags(), original_.c_lflag);  // restored at once
  EXPECT_EQ(pty_->read(16, std::chrono::milliseconds(50)), "");
}

}  // namespace
}  // namespace tkz
