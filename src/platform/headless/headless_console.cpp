#include "platform/headless/headless_console.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/cp437.h"
#include "platform/headless/screen_picture.h"

namespace platform {

namespace {

constexpr Nanos kStallLimit = 3600ull * 1000 * kNanosPerMs;  // an hour of virtual time
// How long until:"TEXT" waits for its text, and how often it looks while the program sleeps.
constexpr Nanos kUntilLimit = 60ull * 1000 * kNanosPerMs;
constexpr Nanos kUntilLookInterval = 20 * kNanosPerMs;

bool screen_shows(const TextScreen& screen, const std::string& text) {
  for (int y = 1; y <= kScreenHeight; ++y) {
    std::string row;
    for (int x = 1; x <= kScreenWidth; ++x) row += static_cast<char>(screen.cell(x, y).ch);
    if (row.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

HeadlessConsole::HeadlessConsole(std::vector<ScriptStep> steps, Options options)
    : steps_(std::move(steps)), options_(options) {}

void HeadlessConsole::append(const std::vector<ScriptStep>& steps) {
  steps_.insert(steps_.end(), steps.begin(), steps.end());
}

// A key is offered when the program waits for one. After wait:MS the next step is taken at the
// program's first look at the keyboard once MS milliseconds have passed since the previous key,
// whether the program waits or not, as a user typing ahead.
void HeadlessConsole::supply_keys(KeyboardLook look, const TextScreen& screen) {
  const Nanos now = runtime_->clock().now();
  const bool waiting = look != KeyboardLook::kFirst;
  bool typed_ahead = false;  // a wait has run out: the next step is taken at this look
  bool text_seen = false;    // an until: has just found its text
  for (;;) {
    if (wait_until_) {
      if (now < *wait_until_) return;
      wait_until_.reset();
      typed_ahead = true;
    }
    if (next_ >= steps_.size()) {
      if (waiting) end(&screen, {RunEnded::Reason::kScriptExhausted, 0});
      return;
    }
    const ScriptStep& step = steps_[next_];
    const bool take = waiting || typed_ahead;
    switch (step.kind) {
      case ScriptStep::Kind::kWait:
        wait_until_ = last_key_time_ + Nanos{step.wait_ms} * kNanosPerMs;
        ++next_;
        continue;
      case ScriptStep::Kind::kUntil:
        if (!screen_shows(screen, step.text)) {
          if (!until_since_) until_since_ = now;
          if (now - *until_since_ > kUntilLimit) end(&screen, {RunEnded::Reason::kStalled, 4});
          return;
        }
        // The text stands: a screen that follows shows it, taken at this very look; a key
        // still waits until the program waits for one.
        until_since_.reset();
        text_seen = true;
        ++next_;
        continue;
      case ScriptStep::Kind::kScreen:
        if (!take && !text_seen) return;
        print_screen(screen);
        typed_ahead = false;
        ++next_;
        continue;
      case ScriptStep::Kind::kKey:
        if (!take || runtime_->keyboard_full()) return;
        runtime_->push_key(step.key);
        break;
      case ScriptStep::Kind::kBreak:
        if (!take) return;
        runtime_->raise_break();
        // During Control-Break's own question the break waits for the answer, which the
        // program still waits for: the next step is offered at this same look.
        if (!runtime_->break_deliverable()) {
          ++next_;
          last_key_time_ = now;
          continue;
        }
        break;
    }
    ++next_;
    last_key_time_ = now;
    return;
  }
}

std::optional<Nanos> HeadlessConsole::next_wakeup() const {
  if (!wait_until_ && next_ < steps_.size() && steps_[next_].kind == ScriptStep::Kind::kUntil)
    return runtime_->clock().now() + kUntilLookInterval;
  return wait_until_;
}

void HeadlessConsole::time_passed(Nanos now, Nanos last_look) {
  if (now > last_look && now - last_look > kStallLimit)
    end(&runtime_->screen(), {RunEnded::Reason::kStalled, 4});
}

void HeadlessConsole::finish(const TextScreen& screen, int code) {
  end(&screen, {RunEnded::Reason::kExit, code});
}

void HeadlessConsole::print_screen(const TextScreen& screen) {
  std::FILE* out = options_.output;
  std::fputs("=== screen\n", out);
  char utf8[4];
  for (int y = 1; y <= kScreenHeight; ++y) {
    for (int x = 1; x <= kScreenWidth; ++x)
      std::fwrite(utf8, 1, static_cast<std::size_t>(cp437_to_utf8(screen.cell(x, y).ch, utf8)),
                  out);
    std::fputc('\n', out);
  }
  std::fprintf(out, "=== cursor %d %d %s\n", screen.cursor_screen_x(), screen.cursor_screen_y(),
               screen.cursor_visible() ? "visible" : "hidden");
  if (options_.print_attributes) {
    std::fputs("=== attrs\n", out);
    for (int y = 1; y <= kScreenHeight; ++y) {
      for (int x = 1; x <= kScreenWidth; ++x) std::fprintf(out, "%02X", screen.cell(x, y).attr);
      std::fputc('\n', out);
    }
  }
  std::fflush(out);
  if (!options_.svg_directory.empty()) draw_picture(screen);
}

// A picture that cannot be written ends the run: a missing picture must not pass unnoticed.
void HeadlessConsole::draw_picture(const TextScreen& screen) {
  char name[32];
  std::snprintf(name, sizeof name, "screen-%03d.svg", ++pictures_);
  const std::filesystem::path directory(options_.svg_directory);
  const std::filesystem::path path = directory / name;
  std::error_code made;
  std::filesystem::create_directories(directory, made);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << screen_svg(screen);
  file.close();
  if (made || !file) {
    std::fprintf(stderr, "baudwrangler: cannot write the picture %s: %s\n", path.c_str(),
                 made ? made.message().c_str() : std::strerror(errno));
    std::exit(1);
  }
}

void HeadlessConsole::end(const TextScreen* screen, RunEnded ended) {
  if (options_.on_end == OnEnd::kThrow) throw ended;
  if (screen != nullptr) print_screen(*screen);
  switch (ended.reason) {
    case RunEnded::Reason::kExit:
      std::fprintf(options_.output, "=== end: exit %d\n", ended.code);
      break;
    case RunEnded::Reason::kScriptExhausted:
      std::fputs("=== end: script exhausted\n", options_.output);
      break;
    case RunEnded::Reason::kStalled:
      std::fputs("=== end: stalled\n", options_.output);
      break;
  }
  std::fflush(options_.output);
  std::exit(ended.code);
}

}  // namespace platform
