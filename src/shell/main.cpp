// The Main module: the program entry and its start-up, the main loop that alternates between
// the menu bar and one item, the hidden version screen, the exit sequence, the Control-Break
// handler and the set-up notice.
#include "shell/main.h"

#include <cctype>
#include <cstring>
#include <iterator>

#include "diagnostics/display_regs.h"
#include "diagnostics/modem_command.h"
#include "diagnostics/query.h"
#include "diagnostics/setup.h"
#include "interactive/help.h"
#include "interactive/keyboard.h"
#include "linetests/carrier_tests.h"
#include "linetests/loopback_tests.h"
#include "linetests/switch_w.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "ports/auto_find.h"
#include "ports/change_baud.h"
#include "serial/uart_detector.h"
#include "serial/uart_engine.h"
#include "shell/menu.h"
#include "shell/program_state.h"
#include "shell/setup_option.h"
#include "tui/screen.h"
#include "tui/utility.h"
#include "tui/window.h"

MainLoopState main_loop_state{};

namespace {

constexpr std::int16_t kMainVersion = 3007;

constexpr int kExitNormal = 0;
constexpr int kKeepRunning = -1;  // an item's result when the program goes on

constexpr std::int16_t kSetupItem = 6;
constexpr std::int16_t kSetupSucceeded = 0;

constexpr char kNoModemMessage[] = "\r\n Sorry...but I cant find a modem to use";
// The program's own build stamp, part of its version.
constexpr char kBuildDate[] = "May 31 1990";
constexpr char kBuildTime[] = "09:14:59";

// The version screen's lines, in its order: the name in a column of 28, then the version.
constexpr ModuleVersion kModuleVersions[] = {
    {"Baudwrangler Version", main_version},
    {"Auto Find Module", auto_find_version},
    {"Analog Test Module", analog_test_version},
    {"Change Baud Module", change_baud_version},
    {"Digital Test Module", digital_test_version},
    {"Display Regs Module", display_regs_version},
    {"Modem Command Module", modem_command_version},
    {"Help Module", help_version},
    {"Keyboard Module", keyboard_version},
    {"Menu Module", menu_version},
    {"Query Module", query_version},
    {"Screen Module", screen_version},
    {"Setup Option Module", setup_option_version},
    {"Setup Module", setup_version},
    {"Switch-W Module", switch_w_version},
    {"Uart Detector Module", uart_detector_version},
    {"Uart Engine Module", uart_engine_version},
    {"Utility Module", utility_version},
    {"Window Module", window_version},
};

bool is_bios_video_switch(const char* argument) {
  return std::strcmp(argument, "/B") == 0 || std::strcmp(argument, "/b") == 0;
}

void set_up_console(int argc, char** argv) {
  if (argc > 1 && is_bios_video_switch(argv[1])) set_bios_video_output(true);
  screen_init(15, 1);
  clear_normal();
  textcolor(kColorWhite);
  textbackground(kColorBlack);
  clrscr();
}

void show_start_screen() {
  draw_main_screen();
  status_line(kProgramBanner);
  hide_cursor();
  window(2, 2, 78, 2);
  gotoxy(1, 1);
  set_normal_colors();
  center_text("Welcome to the Baudwrangler");
  full_screen_window();
  clear_work_area();
}

// --- the items of the menu bar; each returns kKeepRunning or the program's exit code ---

bool refused() {
  if (main_loop_state.setup_result == kSetupSucceeded) return false;
  setup_notice();
  return true;
}

int log_in_item() {
  if (comm_port_login_menu() == 0) {
    main_loop_state.setup_result = run_setup();
    if (main_loop_state.setup_result == kNoComPort) cputs(kNoModemMessage);
  }
  return kKeepRunning;
}

int regs_item() {
  hide_cursor();
  if (refused()) return kKeepRunning;
  if (program_state.micro_flag == kMicroOn) {
    if (check_port_hardware(kCheckQuiet) == 0) {
      show_registers_and_sregs();
    } else {
      show_registers();
      check_port_hardware(kCheckReporting);
    }
  } else {
    save_window();
    show_registers();
    check_port_hardware(kCheckReporting);
    restore_window();
  }
  return kKeepRunning;
}

int carrier_item() {
  if (refused()) return kKeepRunning;
  for (;;) {
    const std::int16_t choice = carrier_submenu();
    if (choice == 'A') {
      run_carrier_tests();
      return kKeepRunning;
    }
    if (choice != 'F') return kKeepRunning;
    modem_profile_menu();
    draw_port_status();
  }
}

int loopback_item() {
  if (refused()) return kKeepRunning;
  run_loopback_tests();
  restore_window();  // the screen saved when the loopback menu opened
  return kKeepRunning;
}

int manual_item() {
  if (refused()) return kKeepRunning;
  delay(1000);
  show_cursor();
  interactive_mode();
  hide_cursor();
  return kKeepRunning;
}

int setup_item() {
  main_loop_state.setup_result = run_setup();
  if (main_loop_state.setup_result == kNoComPort) return end_without_com_port();
  return kKeepRunning;
}

int end_program_item() {
  if (port_opened) {
    rxq_flush();
    port_close();
  }
  full_screen_window();
  screen_init(15, 0);
  clrscr();
  cputs("\r\n\r\n\r\n");
  set_break_checking(program_state.saved_break_flag);
  cprintf("\r\n\r\n Thank you for using the Baudwrangler");
  return kExitNormal;
}

int version_screen_item() {
  show_version_screen();
  return kKeepRunning;
}

struct Item {
  std::int16_t code;
  int (*run)();
};
constexpr Item kItems[] = {
    {1, log_in_item},      {2, regs_item},
    {3, carrier_item},     {4, loopback_item},
    {5, manual_item},      {6, setup_item},
    {7, end_program_item}, {kVersionScreenCode, version_screen_item},
};

int run_item(std::int16_t code) {
  for (const Item& item : kItems)
    if (item.code == code) return item.run();
  return kKeepRunning;
}

}  // namespace

int program_main(int argc, char** argv) {
  program_state.saved_break_flag = static_cast<std::int16_t>(get_break_checking());
  set_break_checking(1);
  install_break_handler(on_control_break);
  program_state.port_set_up = 0;
  program_state.hangup_on_close = kTrue;
  set_up_console(argc, argv);
  show_start_screen();

  program_state.speed = 0;
  program_state.port_number = 0;
  startup_port_detection();
  rxq_flush();
  flush_keyboard();
  main_loop_state.menu_item = kSetupItem;
  load_generic_profile();
  main_loop_state.setup_result = run_setup();
  if (main_loop_state.setup_result == kNoComPort) {
    cputs(kNoModemMessage);
    cputs("\r\n");
    center_text("Use Login Feature to Manually Log in");
    cputs("\r\n");
    center_text("Returning To Menu");
    getch();
  }
  return run_main_loop();
}

int run_main_loop() {
  for (;;) {
    const std::int16_t code = main_menu(main_loop_state.menu_item);
    const int exit_code = run_item(code);
    if (exit_code != kKeepRunning) return exit_code;
    if (code != kVersionScreenCode) main_loop_state.menu_item = code;
    flush_keyboard();
  }
}

// The program ends at once, the screen as it is, but with any open port closed and the break
// checking put back as on every other way out.
int end_without_com_port() {
  cputs(kNoModemMessage);
  if (port_opened) port_close();
  set_break_checking(program_state.saved_break_flag);
  return kNoComPort;
}

void show_version_screen() {
  save_window();
  full_screen_window();
  window(1, 5, 80, 23);
  textcolor(kColorWhite);
  textbackground(kColorBlack);
  clrscr();
  // Every line but the last ends with a line end.
  const std::size_t count = std::size(kModuleVersions);
  for (std::size_t i = 0; i < count; ++i)
    cprintf("%-28s: %d%s", kModuleVersions[i].name, kModuleVersions[i].version(),
            i + 1 < count ? "\r\n" : "");
  gotoxy(38, 1);
  cprintf("Compiled %s  %s", kBuildDate, kBuildTime);
  gotoxy(38, 10);
  cputs("       PRESS ANY KEY TO CONTINUE ");
  getch();
  restore_window();
}

// Its two regions live on its own stack: it can interrupt any operation, one that holds the
// shared save slot included.
int on_control_break() {
  ScreenRegion interrupted_window;
  ScreenRegion whole_screen;
  save_region(interrupted_window);
  full_screen_window();
  save_region(whole_screen);
  textcolor(kColorWhite);
  textbackground(kColorBlack);
  show_cursor();
  open_frame_window(7, 10, 69, 20, kColorBlack, kColorLightGrey, 0, " ABORT PROGRAM ", kColorWhite,
                    kColorBlack, 0);
  gotoxy(1, 1);
  cputs("\r\n");
  cprintf("\a\a");
  cputs("Control Break Key pressed..Aborting Program Run");
  cputs("\r\n");
  cputs("-----------------------------------------------");
  cputs("\r\n");
  cputs("Do you wish to abort? [Y/N] : ");
  flush_keyboard();
  const int answer = std::toupper(getche());

  if (answer == 'Y') {
    cputs("Flushing Buffers.......");
    cputs("\r\n");
    rxq_flush();
    cputs("Restoring Comm Port and Interrupt Vectors");
    cputs("\r\n");
    // Whatever port is open, also one that the first Setup opened before it was interrupted.
    if (port_opened) port_close();
    set_break_checking(program_state.saved_break_flag);
    cprintf("\r\nProgram Aborted..all vectors restored");
    full_screen_window();
    gotoxy(1, 23);
    return 0;
  }

  hide_cursor();
  full_screen_window();
  restore_region(whole_screen);
  restore_region(interrupted_window);
  return 1;
}

void setup_notice() {
  hide_cursor();
  save_window();
  full_screen_window();
  cputs("\a");
  status_line("      You Must SETUP a COMM PORT first....Press any key to continue ");
  getch();
  restore_window();
}

std::span<const ModuleVersion> module_versions() {
  return kModuleVersions;
}

std::int16_t main_version() {
  return kMainVersion;
}
