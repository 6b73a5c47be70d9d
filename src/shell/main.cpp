// Placeholder until the program shell lands.
#include "shell/main.h"

#include "platform/console.h"

int program_main(int, char**) {
  clrscr();
  cputs("Baudwrangler");
  getch();
  return 0;
}
