// The Help module: the summary of AT commands shown over the interactive terminal.
#include "interactive/help.h"

#include "platform/console.h"
#include "tui/window.h"

namespace {

constexpr std::int16_t kHelpVersion = 10;

// Eighteen lines for the eighteen rows of the panel; no line end after the last, so that the
// panel does not scroll.
constexpr char kSummary[] =
    "   AT Compatible Commands that you can send to your modem from \r\n"
    "   the manual mode. Use these to construct your own Custom tests\r\n"
    "   from the commands listed below. Preface each line with AT    \r\n"
    "  A   Answer the Phone           M0  Speaker Off                  \r\n"
    "  A/  Repeat Last Command        M1  Speaker ON till Carrier      \r\n"
    "  C0  Transmitter OFF            M2  Speaker always ON            \r\n"
    "  C1  Transmitter ON             O   Go on-line from Command Mode \r\n"
    "  DP  Dial Pulse (rotary)        Q0  Send result codes            \r\n"
    "  DT  Dial Touch-Tone            Q1  Result codes not sent        \r\n"
    "  E0  Echo Mode Off              R   Call on Answer Frequency     \r\n"
    "  E1  Echo Mode ON               S?  Read a register value        \r\n"
    "  F0  Half Duplex                S=  Set a register to a value    \r\n"
    "  F1  Full Duplex                V0  Send Digit result codes      \r\n"
    "  H0  On Hook                    V1  Send Word  result codes      \r\n"
    "  H1  Off Hook                   X0  Use Basic Code Set           \r\n"
    "  I0  Modem ID #                 X1-4 Extended Code Sets          \r\n"
    "  I1  ROM Checksum               Z   Reset the modem              \r\n"
    "                    PRESS ANY KEY TO CONTINUE";

}  // namespace

void show_at_command_help() {
  full_screen_window();
  open_frame_window(4, 4, 76, 23, kColorWhite, kColorRed, 1, " AT Command Mode Information ",
                    kColorWhite, kColorBlack, 0);
  cputs(kSummary);
}

std::int16_t help_version() {
  return kHelpVersion;
}
