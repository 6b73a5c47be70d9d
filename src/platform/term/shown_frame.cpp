#include "platform/term/shown_frame.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// Rows that moved up together are scrolled by the terminal when at least this many of them
// changed where they stood, and more than the rows the scroll uncovers.
constexpr int kLeastRowsMoved = 2;
// Two runs of changed cells this close are written as one: the cells between cost less than a
// move of the cursor.
constexpr int kLargestGapWritten = 2;

// A row's cells taken eight bytes at a time.
std::uint64_t row_hash(const Cell* cells) {
  static_assert(sizeof(Cell) == 2 && (kScreenWidth * sizeof(Cell)) % 8 == 0);
  const auto* bytes = reinterpret_cast<const unsigned char*>(cells);
  std::uint64_t hash = 1469598103934665603ull;
  for (std::size_t i = 0; i < kScreenWidth * sizeof(Cell); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    hash = (hash ^ word) * 1099511628211ull;
    hash ^= hash >> 29;
  }
  return hash;
}

const Cell* screen_row(const TextScreen& screen, int row) {
  return &screen.cell(1, row + 1);
}

// Cells are two bytes with no padding: rows compare as bytes.
bool same_cells(const Cell* a, const Cell* b) {
  return std::memcmp(a, b, kScreenWidth * sizeof(Cell)) == 0;
}

}  // namespace

bool ShownFrame::unchanged(const TextScreen& screen, int row) const {
  return known_[row] && stamps_[row] != 0 && stamps_[row] == screen.row_stamp(row);
}

void ShownFrame::invalidate() {
  known_.fill(false);
  cursor_known_ = false;
}

// Finds the band of rows that moved up together since the last update, the most rows first,
// and has the terminal scroll it.
bool ShownFrame::follow_scroll(const TextScreen& screen, FrameWriter& writer) {
  std::array<int, kScreenHeight> changed{};
  int changed_rows = 0;
  for (int y = 0; y < kScreenHeight; ++y)
    if (!unchanged(screen, y)) changed[changed_rows++] = y;
  if (changed_rows < kLeastRowsMoved) return false;
  std::array<std::uint64_t, kScreenHeight> now_hash{}, shown_hash{};
  for (int y = 0; y < kScreenHeight; ++y) {
    if (!hash_known_[y]) {
      hashes_[y] = row_hash(cells_[y].data());
      hash_known_[y] = true;
    }
    shown_hash[y] = hashes_[y];
    now_hash[y] = unchanged(screen, y) ? shown_hash[y] : row_hash(screen_row(screen, y));
  }
  // Whether the screen's row `now` shows what the terminal's row `shown` does.
  auto same = [&](int now, int shown) {
    return known_[shown] && now_hash[now] == shown_hash[shown] &&
           same_cells(cells_[shown].data(), screen_row(screen, now));
  };
  // Only changed rows move: of each distance, how many changed rows match by their hash the
  // terminal's row that far below. No band moved by that distance has more rows.
  std::array<int, kScreenHeight> matches{};
  for (int i = 0; i < changed_rows; ++i) {
    const int y = changed[i];
    for (int shown = y + 1; shown < kScreenHeight; ++shown)
      if (known_[shown] && shown_hash[shown] == now_hash[y]) ++matches[shown - y];
  }
  struct Band {
    int top = 0, bottom = 0, count = 0, moved = 0;
  } best;
  for (int count = 1; count < kScreenHeight; ++count) {
    if (matches[count] < kLeastRowsMoved || matches[count] <= best.moved) continue;
    for (int y = 0; y + count < kScreenHeight;) {
      if (!same(y, y + count)) {
        ++y;
        continue;
      }
      int first = -1, last = -1, moved = 0;
      for (; y + count < kScreenHeight && same(y, y + count); ++y) {
        if (same(y, y)) continue;  // unchanged where it stands: no reason to scroll
        if (first < 0) first = y;
        last = y;
        ++moved;
      }
      if (moved > best.moved) best = Band{first, last + count, count, moved};
    }
  }
  if (best.moved < kLeastRowsMoved || best.moved <= best.count) return false;
  // Rows top to this one were found to show, once moved, what the screen has there now.
  const int last_matched = best.bottom - best.count;
  // The rows below that change anyway go with the band: what moves up into them is kept.
  while (best.bottom + 1 < kScreenHeight && !same(best.bottom + 1, best.bottom + 1)) ++best.bottom;
  const std::uint8_t fill = screen_row(screen, best.bottom)[kScreenWidth - 1].attr;
  const ScrollFill filled = writer.scroll_up(best.top, best.bottom, best.count, fill);
  if (filled == ScrollFill::kNotDone) return false;
  // A moved row holds what another screen row held: its stamp says nothing of its new place,
  // unless the search found it the same as the screen's row there.
  for (int y = best.top; y + best.count <= best.bottom; ++y) {
    cells_[y] = cells_[y + best.count];
    known_[y] = known_[y + best.count];
    hashes_[y] = hashes_[y + best.count];
    hash_known_[y] = hash_known_[y + best.count];
    stamps_[y] = y <= last_matched ? screen.row_stamp(y) : 0;
  }
  for (int y = best.bottom - best.count + 1; y <= best.bottom; ++y) {
    cells_[y].fill(Cell{' ', fill});
    known_[y] = filled == ScrollFill::kBlank;
    hash_known_[y] = false;
    stamps_[y] = 0;
  }
  return true;
}

bool ShownFrame::update(const TextScreen& screen, FrameWriter& writer) {
  bool changed = follow_scroll(screen, writer);
  for (int row = 0; row < kScreenHeight; ++row) {
    if (unchanged(screen, row)) continue;
    Row& shown = cells_[row];
    const Cell* now = screen_row(screen, row);
    const bool known = known_[row];
    if (known && same_cells(shown.data(), now)) {  // written, but back to what is shown
      stamps_[row] = screen.row_stamp(row);
      continue;
    }
    auto differs = [&](int column) { return !known || !(shown[column] == now[column]); };
    int column = 0;
    while (column < kScreenWidth) {
      if (!differs(column)) {
        ++column;
        continue;
      }
      const int start = column;
      int end = column + 1;
      for (;;) {
        while (end < kScreenWidth && differs(end)) ++end;
        int next = end;
        while (next < kScreenWidth && next - end <= kLargestGapWritten && !differs(next)) ++next;
        if (next < kScreenWidth && next - end <= kLargestGapWritten && differs(next))
          end = next;
        else
          break;
      }
      std::copy(now + start, now + end, shown.begin() + start);
      hash_known_[row] = false;
      writer.write_run(row, start, &shown[start], end - start);
      changed = true;
      column = end;
    }
    known_[row] = true;
    stamps_[row] = screen.row_stamp(row);
  }
  const ShownCursor cursor{screen.cursor_screen_x(), screen.cursor_screen_y(),
                           screen.cursor_visible()};
  if (!cursor_known_ || !(cursor == cursor_)) {
    cursor_ = cursor;
    cursor_known_ = true;
    writer.move_cursor(cursor_);
    changed = true;
  }
  return changed;
}

}  // namespace platform
