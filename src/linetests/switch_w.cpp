// The Switch-W module: the console's current text window moves between the two traffic panes,
// each keeping its own corners, colours and cursor while the other one is written.
#include "linetests/switch_w.h"

text_info sent_pane_state{};
text_info received_pane_state{};

namespace {

constexpr std::int16_t kSwitchWVersion = 10;

// Leaves the current window, taken to be the other pane, for the pane recorded in `pane`.
void enter_pane(text_info& current_pane, const text_info& pane) {
  gettextinfo(&current_pane);
  window(pane.winleft, pane.wintop, pane.winright, pane.winbottom);
  textattr(pane.attribute);
  gotoxy(pane.curx, pane.cury);
}

}  // namespace

void select_sent_pane() {
  enter_pane(received_pane_state, sent_pane_state);
}

void select_received_pane() {
  enter_pane(sent_pane_state, received_pane_state);
}

std::int16_t switch_w_version() {
  return kSwitchWVersion;
}
