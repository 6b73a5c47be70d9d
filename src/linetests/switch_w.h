// The Switch-W module: switching the console between the two traffic panes.
#pragma once

#include <cstdint>

#include "platform/console.h"

extern text_info sent_pane_state;
extern text_info received_pane_state;

void select_sent_pane();
void select_received_pane();

std::int16_t switch_w_version();
