#include "platform/term/terminal_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <string>
#include <vector>

namespace platform {
namespace {

// A writer for a terminal type whose bytes land in a pipe (80 x 25: a pipe has no size).
class Sent {
 public:
  explicit Sent(const char* term, const char* locale = "C") {
    std::setlocale(LC_CTYPE, locale);
    if (pipe(fds_) != 0) return;
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    std::string error;
    writer_ = TerminalWriter::open(term, fds_[1], &error);
    std::setlocale(LC_CTYPE, "C");
    if (writer_) writer_->follow_window_size("");
    take();
  }
  ~Sent() {
    writer_.reset();
    close(fds_[0]);
    close(fds_[1]);
  }
  TerminalWriter& writer() { return *writer_; }
  bool opened() const { return writer_ != nullptr; }

  // What reached the terminal since the last call.
  std::string take() {
    if (writer_) writer_->flush();
    std::string bytes;
    char buffer[4096];
    ssize_t count;
    while ((count = read(fds_[0], buffer, sizeof buffer)) > 0) bytes.append(buffer, count);
    return bytes;
  }

  void text(int row, int column, const std::string& characters, std::uint8_t attribute) {
    std::vector<Cell> cells;
    for (char c : characters) cells.push_back(Cell{static_cast<std::uint8_t>(c), attribute});
    writer_->write_run(row, column, cells.data(), static_cast<int>(cells.size()));
  }

 private:
  int fds_[2] = {-1, -1};
  std::unique_ptr<TerminalWriter> writer_;
};

constexpr std::uint8_t kWhiteOnBlue = 0x1F;
constexpr std::uint8_t kYellowOnBlue = 0x1E;

// The terminal keeps its colours and cursor between updates: a character in the colours of the
// one before it, where the cursor stands, costs that character; a new colour costs only what
// changed; a move costs the shortest way there.
TEST(TerminalWriter, SendsOnlyWhatTheTerminalDoesNotHaveYet) {
  Sent sent("xterm-256color");
  ASSERT_TRUE(sent.opened());
  sent.text(3, 0, "AT", kWhiteOnBlue);
  sent.writer().set_cursor(3, 2, true);
  EXPECT_EQ(sent.take(), "\x1b[4;1H\x1b[97m\x1b[44mAT\x1b[?12l\x1b[?25h");

  struct Case {
    const char* name;
    int row, column;
    std::string text;
    std::uint8_t attribute;
    std::string bytes;
  };
  const Case cases[] = {
      {"the next character", 3, 2, "I", kWhiteOnBlue, "I"},
      {"another colour", 3, 3, "0", kYellowOnBlue, "\x1b[93m0"},
      {"back at the row's start", 3, 0, "a", kYellowOnBlue, "\ra"},
      {"the next row's start", 4, 0, "b", kYellowOnBlue, "\r\nb"},
      {"along the row", 4, 40, "c", kYellowOnBlue, "\x1b[39Cc"},
      {"anywhere else", 20, 5, "d", kYellowOnBlue, "\x1b[21;6Hd"},
      {"blinking", 20, 6, "e", 0x9F, "\x1b[5m\x1b[97me"},
      {"a video attribute off: all off, the colours again", 20, 7, "f", kWhiteOnBlue,
       "\x1b(B\x1b[m\x1b[97m\x1b[44mf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sent.text(c.row, c.column, c.text, c.attribute);
    EXPECT_EQ(sent.take(), c.bytes);
  }
}

TEST(TerminalWriter, BlanksToTheEndOfARowAreOneEraseWhereTheTerminalErasesInColour) {
  struct Case {
    const char* term;
    bool erased;
  };
  for (const Case& c : {Case{"xterm-256color", true}, Case{"tmux-256color", false}}) {
    SCOPED_TRACE(c.term);
    Sent sent(c.term);
    ASSERT_TRUE(sent.opened());
    sent.text(1, 0, "OK" + std::string(78, ' '), kWhiteOnBlue);
    const std::string bytes = sent.take();
    EXPECT_EQ(bytes.find("\x1b[K") != std::string::npos, c.erased) << bytes;
    EXPECT_EQ(bytes.find(std::string(78, ' ')) != std::string::npos, !c.erased) << bytes;
  }
}

// A band scrolls in its own region, which stays set: the next scroll of the same band is a line
// feed. The rows it uncovers are blanks in the fill colour where the terminal erases in colour,
// else the terminal's own: written again. A move down from the band's last row is an address,
// not a line feed that would scroll it; and the whole screen is given back on leaving, also by
// the bytes prepared for a fatal signal.
TEST(TerminalWriter, ScrollsABandInARegionKeptUntilLeaving) {
  struct Case {
    const char* term;
    ScrollFill fill;
    std::string first_scroll;
  };
  const Case cases[] = {
      {"xterm-256color", ScrollFill::kBlank, "\x1b[97m\x1b[44m\x1b[2;24r\x1b[24;1H\n"},
      {"tmux-256color", ScrollFill::kUnknown, "\x1b[2;24r\x1b[24;1H\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    Sent sent(c.term);
    ASSERT_TRUE(sent.opened());
    sent.writer().enter_full_screen();
    sent.writer().follow_window_size("");
    sent.take();
    EXPECT_EQ(sent.writer().scroll_up(1, 23, 1, kWhiteOnBlue), c.fill);
    EXPECT_EQ(sent.take(), c.first_scroll);
    EXPECT_EQ(sent.writer().scroll_up(1, 23, 2, kWhiteOnBlue), c.fill);
    EXPECT_EQ(sent.take(), "\n\n");
    sent.text(24, 0, "x", kWhiteOnBlue);
    EXPECT_EQ(sent.take().rfind("\x1b[25;1H", 0), 0u);
    // Another band: its own region.
    sent.writer().scroll_up(5, 10, 1, kWhiteOnBlue);
    EXPECT_EQ(sent.take().rfind("\x1b[6;11r", 0), 0u);
    EXPECT_EQ(sent.writer().leave_full_screen_bytes().rfind("\x1b[1;25r", 0), 0u);
    sent.writer().close();
    EXPECT_EQ(sent.take().rfind("\x1b[1;25r", 0), 0u);
  }
}

// Code page 437's lines are the terminal's own lines: Unicode in a UTF-8 locale, else its
// alternate character set.
TEST(TerminalWriter, BoxCharactersInTheLocalesCharacterSet) {
  const std::string horizontal_line(1, static_cast<char>(0xC4));
  Sent utf8("xterm-256color", "C.UTF-8");
  ASSERT_TRUE(utf8.opened());
  utf8.text(0, 0, horizontal_line + horizontal_line, 0x07);
  // The window was just cleared: the cursor is home, the video attributes are off.
  EXPECT_EQ(utf8.take(), "\x1b[37m\x1b[40m\u2500\u2500");
  Sent plain("xterm-256color", "C");
  plain.text(0, 0, horizontal_line + "x", 0x07);
  EXPECT_EQ(plain.take(), "\x1b[37m\x1b[40m\x1b(0q\x1b(Bx");
}

}  // namespace
}  // namespace platform
