// The terminal console end to end: the real program in a real terminal (a private tmux
// server). Skipped where tmux is missing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

class Tmux {
 public:
  Tmux() : server_("bw-term-test-" + std::to_string(getpid())) {}
  ~Tmux() { run(command("kill-server") + " 2>/dev/null"); }
  std::string command(const std::string& arguments) const {
    return "tmux -L " + server_ + " -f /dev/null " + arguments;
  }
  std::string pane() const { return run(command("capture-pane -p")); }

 private:
  std::string server_;
};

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
  if (run("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  if (!fs::exists(program())) GTEST_SKIP() << "no program beside the tests";
  const fs::path dir = fs::temp_directory_path() / ("bw-term-test-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string d = quoted(dir.string());
  const std::string script = "stty -g > " + d + "/before; echo $$ > " + d + "/shell; " +
                             quoted(program().string()) + " --machine bare; echo $? > " + d +
                             "/code; stty -g > " + d + "/after";
  Tmux tmux;
  // Too small a window at first: a plain request for room, nothing of the screen.
  run(tmux.command("new-session -d -x 70 -y 20 -e LANG=C.UTF-8 " + quoted(script)));
  run(tmux.command("set-option -g remain-on-exit on"));
  ASSERT_TRUE(eventually([&] { return tmux.pane().find("80 x 25") != std::string::npos; }))
      << tmux.pane();

  run(tmux.command("resize-window -x 100 -y 30"));
  std::string drawn;
  ASSERT_TRUE(eventually([&] {
    drawn = tmux.pane();
    return drawn.find("80 x 25") == std::string::npos &&
           drawn.find_first_not_of(" \n") != std::string::npos;
  })) << drawn;

  // The program runs as the child of the pane's shell.
  const std::string shell = read_file(dir / "shell");
  std::string child;
  ASSERT_TRUE(eventually([&] {
    child = run("cat /proc/" + std::to_string(std::stoi(shell)) + "/task/*/children");
    return !child.empty();
  }));
  drawn = tmux.pane();
  run("kill -TERM " + child);
  // The shell creates the file before stty has written into it: wait for the whole line.
  ASSERT_TRUE(eventually([&] {
    const std::string after = read_file(dir / "after");
    return !after.empty() && after.back() == '\n';
  })) << tmux.pane();
  EXPECT_EQ(read_file(dir / "code"), "143\n");
  EXPECT_EQ(read_file(dir / "after"), read_file(dir / "before"));
  // The final screen's text stays on the normal screen: its first non-blank line is there.
  std::istringstream lines(drawn);
  std::string first;
  while (std::getline(lines, first) && first.find_first_not_of(' ') == std::string::npos) {
  }
  first = first.substr(0, first.find_last_not_of(' ') + 1);
  EXPECT_NE(tmux.pane().find(first), std::string::npos) << tmux.pane();
  fs::remove_all(dir);
}

}  // namespace
