/*
 * Loads a terminal type's terminfo entry apart from curses, checks it for cursor addressing
 * ("cup"), then frees the loaded entry.
 */
#include "platform/term/terminal_description.h"

#include <unistd.h>

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

namespace platform {

bool terminal_can_place_cursor(const char* term) {
  int status = 0;
  // A failed setup counts as addressable, so curses reports the failure itself.
  if (setupterm(term, STDOUT_FILENO, &status) != OK) return true;
  const char* address = tigetstr("cup");
  const bool addressable = address != nullptr && address != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  return addressable;
}

}  // namespace platform
