// The terminal console end to end: the real program in a real terminal (a private tmux
// server). Skipped where tmux is missing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

std::string run(const std::string& command, int* status = nullptr) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  std::size_t count;
  while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
  const int result = pclose(pipe);
  if (status != nullptr) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return output;
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

fs::path program() {
  return fs::read_symlink("/proc/self/exe").parent_path() / "baudwrangler";
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits for `done` for a few seconds; the wait ends as soon as it holds.
bool eventually(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < give_up) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// A name of its own for each server and each run's files: a server that is still shutting
// down must not meet the next run.
std::string unique_name() {
  static int runs = 0;
  return "bw-term-test-" + std::to_string(getpid()) + "-" + std::to_string(++runs);
}

class Tmux {
 public:
  Tmux() : server_(unique_name()) {}
  ~Tmux() { run(command("kill-server") + " 2>/dev/null"); }
  std::string command(const std::string& arguments) const {
    return "tmux -L " + server_ + " -f /dev/null " + arguments;
  }
  std::string pane() const { return run(command("capture-pane -p")); }
  // The pane with the lines scrolled off it, wrapped lines joined.
  std::string history() const { return run(command("capture-pane -p -J -S -100")); }
  bool shows(const std::string& text) const {
    return eventually([&] { return pane().find(text) != std::string::npos; });
  }

 private:
  std::string server_;
};

// The program started by the shell of a tmux pane of `columns` x `rows`; the shell writes the
// terminal's mode before and after the program, and the program's exit status, into files.
class PaneRun {
 public:
  PaneRun(int columns, int rows, const std::string& command_line)
      : dir_(fs::temp_directory_path() / unique_name()) {
    fs::create_directories(dir_);
    const std::string d = quoted(dir_.string());
    const std::string script = "stty -g > " + d + "/before; echo $$ > " + d + "/shell; " +
                               command_line + "; echo $? > " + d + "/code; stty -g > " + d +
                               "/after";
    // The pane stays when its shell has ended, however soon that is.
    run(tmux_.command("start-server \\; set-option -g remain-on-exit on \\; new-session -d -x " +
                      std::to_string(columns) + " -y " + std::to_string(rows) +
                      " -e LANG=C.UTF-8 " + quoted(script)));
  }
  ~PaneRun() { fs::remove_all(dir_); }

  const Tmux& tmux() const { return tmux_; }
  // The program, the only child of the pane's shell; empty when it cannot be found.
  std::string program_pid() const {
    std::string child;
    eventually([&] {
      const std::string shell = read_file(dir_ / "shell");
      if (shell.empty()) return false;
      child = run("cat /proc/" + std::to_string(std::stoi(shell)) + "/task/*/children");
      return !child.empty();
    });
    return child.substr(0, child.find_first_of(" \n"));
  }
  // Waits for the shell to write the mode after the program; the file exists before stty has
  // written into it, so the whole line is waited for.
  bool ended() const {
    return eventually([&] {
      const std::string after = read_file(dir_ / "after");
      return !after.empty() && after.back() == '\n';
    });
  }
  std::string code() const { return read_file(dir_ / "code"); }
  bool terminal_as_before() const {
    return read_file(dir_ / "after") == read_file(dir_ / "before");
  }

 private:
  Tmux tmux_;
  fs::path dir_;
};

bool can_run_in_tmux() {
  return !run("command -v tmux").empty() && fs::exists(program());
}

TEST(TerminalConsole, WithoutATerminalTheProgramSaysSoAndEndsWithCode2) {
  if (!fs::exists(program())) GTEST_SKIP() << "no program beside the tests";
  int status = 0;
  const std::string output =
      run(quoted(program().string()) + " --machine bare </dev/null 2>&1 | cat", &status);
  EXPECT_NE(output.find("must be a terminal"), std::string::npos) << output;
  const std::string code = run("sh -c " + quoted(quoted(program().string()) +
                                                 " --machine bare </dev/null >/dev/null 2>&1; "
                                                 "echo $?"));
  EXPECT_EQ(code, "2\n");
}

TEST(TerminalConsole, DrawsWaitsForRoomAndGivesTheTerminalBackOnSigterm) {
  if (!can_run_in_tmux()) GTEST_SKIP() << "tmux or the program is missing";
  // Too small a window at first: a plain request for room, nothing of the screen.
  PaneRun pane(70, 20, quoted(program().string()) + " --machine bare");
  ASSERT_TRUE(pane.tmux().shows("80 x 25")) << pane.tmux().pane();

  run(pane.tmux().command("resize-window -x 100 -y 30"));
  std::string drawn;
  ASSERT_TRUE(eventually([&] {
    drawn = pane.tmux().pane();
    return drawn.find("80 x 25") == std::string::npos &&
           drawn.find_first_not_of(" \n") != std::string::npos;
  })) << drawn;

  const std::string child = pane.program_pid();
  ASSERT_FALSE(child.empty());
  drawn = pane.tmux().pane();
  run("kill -TERM " + child);
  ASSERT_TRUE(pane.ended()) << pane.tmux().pane();
  EXPECT_EQ(pane.code(), "143\n");
  EXPECT_TRUE(pane.terminal_as_before());
  // The final screen's text stays on the normal screen: its first non-blank line is there.
  std::istringstream lines(drawn);
  std::string first;
  while (std::getline(lines, first) && first.find_first_not_of(' ') == std::string::npos) {
  }
  first = first.substr(0, first.find_last_not_of(' ') + 1);
  EXPECT_NE(pane.tmux().pane().find(first), std::string::npos) << pane.tmux().pane();
}

// 80 x 24 is the size most terminals open with: the request for room says how to leave, and
// Ctrl-C and Y do it there, with the program's own abort.
TEST(TerminalConsole, CtrlCThenYLeavesAWindowTooSmallWithTheTerminalRestored) {
  if (!can_run_in_tmux()) GTEST_SKIP() << "tmux or the program is missing";
  PaneRun pane(80, 24, quoted(program().string()) + " --machine bare");
  ASSERT_TRUE(pane.tmux().shows("To leave the program, press Ctrl-C, then Y."))
      << pane.tmux().pane();
  run(pane.tmux().command("send-keys x Enter"));  // ordinary keys are dropped
  run(pane.tmux().command("send-keys C-c"));
  ASSERT_TRUE(pane.tmux().shows("Do you wish to abort? [Y/N]")) << pane.tmux().pane();
  run(pane.tmux().command("send-keys y"));
  ASSERT_TRUE(pane.ended()) << pane.tmux().pane();
  EXPECT_EQ(pane.code(), "0\n");
  EXPECT_TRUE(pane.terminal_as_before());
  EXPECT_TRUE(pane.tmux().shows("Program Aborted..all vectors restored")) << pane.tmux().pane();
}

// A signal that ends the process by default ends it by that signal, the terminal given back
// first: one the console used to leave raw, and a real-time one.
TEST(TerminalConsole, EndingSignalsGiveTheTerminalBackAndEndTheProcessByTheSignal) {
  if (!can_run_in_tmux()) GTEST_SKIP() << "tmux or the program is missing";
  for (const int signal_number : {SIGUSR1, SIGRTMIN + 1}) {
    SCOPED_TRACE(signal_number);
    PaneRun pane(80, 25, quoted(program().string()) + " --machine bare");
    ASSERT_TRUE(pane.tmux().shows("COMM")) << pane.tmux().pane();
    const std::string child = pane.program_pid();
    ASSERT_FALSE(child.empty());
    run("kill -" + std::to_string(signal_number) + " " + child);
    ASSERT_TRUE(pane.ended()) << pane.tmux().pane();
    EXPECT_EQ(pane.code(), std::to_string(128 + signal_number) + "\n");
    EXPECT_TRUE(pane.terminal_as_before());
  }
}

// The Manual terminal's window scrolls in a region of its own rows, kept set between updates; a
// fault gives the whole screen back to scrolling with the rest of the terminal: the shell's
// lines after the program scroll the whole pane, down to its last rows.
TEST(TerminalConsole, AFaultAfterTheWindowScrolledLeavesTheWholeScreenScrolling) {
  if (!can_run_in_tmux()) GTEST_SKIP() << "tmux or the program is missing";
  constexpr int kRows = 30;
  PaneRun pane(80, kRows,
               quoted(program().string()) +
                   " --machine default; for i in $(seq 1 60); do echo shell-$i; done");
  const Tmux& tmux = pane.tmux();
  // A Setup of the UART alone, then the Manual terminal, a key at a time as a person types.
  auto keys = [&](std::initializer_list<const char*> names) {
    for (const char* name : names) {
      run(tmux.command("send-keys ") + name);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  };
  ASSERT_TRUE(tmux.shows("PRESS ANY KEY TO START")) << tmux.pane();
  keys({"x", "Enter", "Down", "Down", "Enter", "Down", "Enter"});
  ASSERT_TRUE(tmux.shows("Press any key to continue")) << tmux.pane();
  keys({"x"});
  ASSERT_TRUE(tmux.shows("Interrupt Mask Register")) << tmux.pane();
  keys({"x"});
  ASSERT_TRUE(tmux.shows("End Program")) << tmux.pane();
  keys({"Left", "Enter"});
  ASSERT_TRUE(tmux.shows("Interactive Mode")) << tmux.pane();
  for (int i = 0; i < 16; ++i) {  // each answered with OK: the window scrolls
    run(tmux.command("send-keys A T Enter"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::string child = pane.program_pid();
  ASSERT_FALSE(child.empty());
  run("kill -ABRT " + child);
  ASSERT_TRUE(pane.ended()) << tmux.pane();
  EXPECT_TRUE(pane.terminal_as_before());
  ASSERT_TRUE(tmux.shows("shell-60")) << tmux.pane();
  std::istringstream lines(tmux.pane());
  std::string line, first;
  int row = 0, row_of_last = -1;
  for (; std::getline(lines, line); ++row) {
    if (row == 0) first = line;
    if (line == "shell-60") row_of_last = row;
  }
  EXPECT_EQ(first.rfind("shell-", 0), 0u) << tmux.pane();
  EXPECT_GE(row_of_last, kRows - 3) << tmux.pane();
}

TEST(TerminalConsole, ATerminalThatCannotPlaceTheCursorIsRefusedWithCode2) {
  if (!can_run_in_tmux()) GTEST_SKIP() << "tmux or the program is missing";
  PaneRun pane(80, 25, "TERM=dumb " + quoted(program().string()) + " --machine bare");
  ASSERT_TRUE(pane.ended()) << pane.tmux().pane();
  EXPECT_EQ(pane.code(), "2\n");
  EXPECT_NE(pane.tmux().history().find("the terminal \"dumb\" cannot place the cursor"),
            std::string::npos)
      << pane.tmux().history();
  EXPECT_TRUE(pane.terminal_as_before());
}

}  // namespace
