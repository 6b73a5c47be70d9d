// The Display Regs module: seven red panels down the left half of the screen, one per UART or
// 8259 register, each bit shown as a three-letter label, bright when it is 1 and dim when 0.
// Every register is read once, after its frame is drawn; nothing is refreshed afterwards.
#include "diagnostics/display_regs.h"

#include "diagnostics/query.h"
#include "platform/console.h"
#include "serial/uart_detector.h"
#include "serial/uart_engine.h"
#include "tui/window.h"

namespace {

constexpr std::int16_t kDisplayRegsVersion = 12;

constexpr std::int16_t kPanelLeft = 2;
constexpr std::int16_t kPanelRight = 38;
constexpr std::int16_t kFirstPanelTop = 2;
constexpr std::int16_t kPanelHeight = 3;  // frame, one row of labels, frame
constexpr int kLabelColumn = 3;           // inside the frame: screen column 5

// Only the FIFO classes (16550AN buffered, 16550 non-buffered) name IIR bits 7, 6 and 3.
constexpr std::int16_t kFirstFifoUartType = 2;
constexpr std::int16_t kLastFifoUartType = 3;

using Labels = const char* const[8];

constexpr Labels kLcrLabels = {"DLB", "STB", "STP", "EPS", "PEN", "STB", "WS1", "WS0"};
constexpr Labels kLsrLabels = {"   ", "TSE", "THE", "BI ", "FE ", "PE ", "OE ", "DR"};
constexpr Labels kMcrLabels = {"   ", "   ", "   ", "LP ", "OT2", "OT1", "RTS", "DTR"};
constexpr Labels kMsrLabels = {"RLS", "RI ", "DSR", "CTS", "DRD", "TER", "DDR", "DCS"};
constexpr Labels kIirLabels = {"   ", "   ", "   ", "   ", "   ", "ID1", "ID0", "ITP"};
constexpr Labels kIirFifoLabels = {"FEM", "FEL", "   ", "   ", "ID2", "ID1", "ID0", "ITP"};
constexpr Labels kIerLabels = {"   ", "   ", "   ", "   ", "ESI", "ELI", "ETI", "ERI"};
constexpr Labels kMaskLabels = {"IQ7", "IQ6", "IQ5", "IQ4", "IQ3", "IQ2", "IQ1", "IQ0"};

// The 8259 mask inverted, so that a bright label is an enabled IRQ line.
std::uint16_t read_enabled_irqs() {
  return static_cast<std::uint16_t>(~pic_read_mask() & 0xFF);
}

struct RegisterPanel {
  const char* title;
  std::uint16_t (*read)();
  const char* const* labels;
  const char* const* fifo_labels;  // used instead while uart_type is a FIFO class; else null
};

// In drawing order, which is also the order of the register reads.
constexpr RegisterPanel kPanels[] = {
    {"Line Control Register", uart_read_lcr, kLcrLabels, nullptr},
    {"Line Status Register", uart_read_lsr, kLsrLabels, nullptr},
    {"Modem Control Register", uart_read_mcr, kMcrLabels, nullptr},
    {"Modem Status Register", uart_read_msr, kMsrLabels, nullptr},
    {"Interrupt ID Register", uart_read_iir, kIirLabels, kIirFifoLabels},
    {"Interrupt Enable Register", uart_read_ier, kIerLabels, nullptr},
    {"Interrupt Mask Register", read_enabled_irqs, kMaskLabels, nullptr},
};

bool uart_has_fifo() {
  return uart_type >= kFirstFifoUartType && uart_type <= kLastFifoUartType;
}

void draw_panel(const RegisterPanel& panel, std::int16_t top) {
  open_frame_window(kPanelLeft, top, kPanelRight, static_cast<std::int16_t>(top + kPanelHeight - 1),
                    kColorWhite, kColorRed, 0, panel.title, kColorWhite, kColorRed, 0);
  gotoxy(kLabelColumn, 1);
  const std::uint16_t value = panel.read();
  const char* const* labels =
      panel.fifo_labels != nullptr && uart_has_fifo() ? panel.fifo_labels : panel.labels;
  show_register_bits(value, labels);
}

}  // namespace

void show_register_bits(std::uint16_t value, const char* const labels[8]) {
  for (int bit = 7; bit >= 0; --bit) {
    if (value & (1u << bit))
      highvideo();
    else
      lowvideo();
    cprintf("%s ", labels[7 - bit]);
  }
  set_normal_colors();
}

void show_registers() {
  std::int16_t top = kFirstPanelTop;
  for (const RegisterPanel& panel : kPanels) {
    draw_panel(panel, top);
    top = static_cast<std::int16_t>(top + kPanelHeight);
  }
}

void show_registers_and_sregs() {
  save_window();
  show_registers();
  show_s_registers();
  set_normal_colors();
  restore_window();
}

std::int16_t display_regs_version() {
  return kDisplayRegsVersion;
}
