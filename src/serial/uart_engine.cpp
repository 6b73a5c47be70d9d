// The Uart Engine module: register access for the current port and the 8259, port open and
// close, the receive queue filled by the receive interrupt, and polled transmission to the modem.
#include "serial/uart_engine.h"

#include <iterator>

#include "platform/clock.h"
#include "platform/console.h"
#include "shell/program_state.h"

namespace {

constexpr std::int16_t kVersion = 58;

// UART register offsets from uart_base.
constexpr std::uint16_t kData = 0;  // RBR / THR; divisor latch low while DLAB is set
constexpr std::uint16_t kIer = 1;   // divisor latch high while DLAB is set
constexpr std::uint16_t kIir = 2;
constexpr std::uint16_t kLcr = 3;
constexpr std::uint16_t kMcr = 4;
constexpr std::uint16_t kLsr = 5;
constexpr std::uint16_t kMsr = 6;

constexpr std::uint8_t kDlab = 0x80;
constexpr std::uint8_t kLsrThre = 0x20;

// The 8259.
constexpr std::uint16_t kPicCommand = 0x20;
constexpr std::uint16_t kPicMask = 0x21;
constexpr std::uint8_t kNonSpecificEoi = 0x20;

constexpr std::uint8_t kMcrDtr = 0x01;
constexpr std::uint8_t kMcrDtrRtsOut1 = 0x07;
constexpr std::uint8_t kMcrDtrRtsOut2 = 0x0B;

std::uint8_t read_register(std::uint16_t offset) {
  return inportb(static_cast<std::uint16_t>(uart_base + offset));
}

void write_register(std::uint16_t offset, std::uint16_t value) {
  outportb(static_cast<std::uint16_t>(uart_base + offset), static_cast<std::uint8_t>(value));
}

// Clears DLAB so that offset 1 addresses IER; the other LCR bits are kept.
void clear_dlab() {
  write_register(kLcr, read_register(kLcr) & 0x7F);
}

// --- the port table ---

struct PortLine {
  std::int16_t bios_index;
  std::int16_t irq;
  int vector;
};

// Ports 1 to 8; any other number behaves as port 1.
constexpr PortLine kPortLines[8] = {{0, 4, 0x0C}, {1, 3, 0x0B}, {2, 4, 0x0C}, {3, 3, 0x0B},
                                    {4, 7, 0x0F}, {5, 7, 0x0F}, {6, 5, 0x0D}, {7, 5, 0x0D}};

bool port_in_range(std::int16_t port) {
  return port >= 1 && port <= 8;
}

// Opening and selecting take any other port number as port 1.
const PortLine& port_line(std::int16_t port) {
  return kPortLines[port_in_range(port) ? port - 1 : 0];
}

std::uint16_t port_address(std::int16_t port) {
  return port_table_address(port_in_range(port) ? port : 1);
}

// --- the speed table ---

struct SpeedSetting {
  std::uint16_t speed;
  std::uint8_t bios_bits;  // bits 7-5 of the BIOS initialisation parameter
  std::uint8_t divisor_high;
  std::uint8_t divisor_low;
};

constexpr SpeedSetting kSpeeds[] = {{300, 0x40, 0x01, 0x80},  {1200, 0x80, 0x00, 0x60},
                                    {2400, 0xA0, 0x00, 0x30}, {4800, 0xC0, 0x00, 0x18},
                                    {9600, 0xE0, 0x00, 0x0C}, {19200, 0xE0, 0x00, 0x06},
                                    {38400, 0xE0, 0x00, 0x03}};

// Eight data bits, no parity, one stop bit.
constexpr std::uint8_t kEightNoneOne = 0x03;
constexpr std::uint8_t kDefaultBiosBits = 0xA0;  // 2400 bit/s for a speed not in the table
constexpr std::uint16_t kDivisorLatchSpeed = 19200;

const SpeedSetting* speed_setting(std::uint16_t speed) {
  for (const SpeedSetting& setting : kSpeeds)
    if (setting.speed == speed) return &setting;
  return nullptr;
}

std::uint8_t bios_parameter(std::uint16_t speed) {
  const SpeedSetting* setting = speed_setting(speed);
  return static_cast<std::uint8_t>((setting != nullptr ? setting->bios_bits : kDefaultBiosBits) |
                                   kEightNoneOne);
}

// Writes the divisor latch and then LCR. Interrupts are held off while DLAB is set: a byte
// arriving then would otherwise be read by serial_isr from the divisor latch.
void program_divisor_latch(std::uint8_t high, std::uint8_t low, std::uint8_t lcr_after) {
  disable_interrupts();
  write_register(kLcr, kDlab);
  write_register(kData, low);
  write_register(kIer, high);
  write_register(kLcr, lcr_after);
  enable_interrupts();
}

// The BIOS serves only COM1 to COM4; ports 5 to 8 get their line programmed here with the same
// parameter byte, so that every port the engine accepts comes up in the format asked for.
void initialise_line(std::int16_t port, std::uint16_t speed) {
  const std::uint8_t parameter = bios_parameter(speed);
  const PortLine& line = port_line(port);
  bios_serial_init(line.bios_index, parameter);
  if (line.bios_index < 4) return;
  static constexpr std::uint16_t kBiosDivisors[8] = {1047, 768, 384, 192, 96, 48, 24, 12};
  const std::uint16_t divisor = kBiosDivisors[parameter >> 5];
  program_divisor_latch(static_cast<std::uint8_t>(divisor >> 8),
                        static_cast<std::uint8_t>(divisor & 0xFF), parameter & 0x1F);
}

// --- the receive queue ---

// The index after `index`, wrapped back to the start at the size. An index at or past the size
// wraps as well, so that a queue reset to size 0 never indexes past its buffer.
std::uint16_t next_queue_index(std::uint16_t index) {
  const auto next = static_cast<std::uint16_t>(index + 1);
  return next >= rx_queue.size ? rx_queue.start : next;
}

// The common step of serial_isr and uart_poll_receive. The data-ready bit is not tested. A
// full queue drops the incoming byte, as a UART keeps its FIFO on overrun, so that the unread
// bytes are never all lost at once.
void store_received_byte() {
  const std::uint8_t byte = read_register(kData);
  const std::uint16_t next = next_queue_index(rx_queue.write_index);
  if (next == rx_queue.read_index) return;
  rx_queue.buffer[rx_queue.write_index] = byte;
  rx_queue.write_index = next;
}

// --- transmission ---

constexpr int kThrePolls = 2000;
constexpr unsigned kCommandPacingMs = 80;
constexpr unsigned kGuardTimeMs = 2500;

}  // namespace

std::uint16_t uart_base = 0;
std::uint16_t ext_port_table[4] = {0, 0, 0, 0};
FarPointer saved_serial_vectors[4] = {};
bool port_opened = false;
RxQueue rx_queue = {};

namespace {

// The IRQ line of the port that port_open opened, masked again when it closes: a Setup
// interrupted before its end has not yet recorded the port it opened.
std::int16_t open_port_irq = -1;

}  // namespace

// --- register access ---

std::uint16_t uart_read_lsr() {
  return read_register(kLsr);
}
std::uint16_t uart_read_msr() {
  return read_register(kMsr);
}
std::uint16_t uart_read_mcr() {
  return read_register(kMcr);
}
void uart_write_mcr(std::uint16_t value) {
  write_register(kMcr, value);
}
std::uint16_t uart_read_lcr() {
  return read_register(kLcr);
}
void uart_write_lcr(std::uint16_t value) {
  write_register(kLcr, value);
}
std::uint16_t uart_read_iir() {
  return read_register(kIir);
}

std::uint16_t uart_read_ier() {
  clear_dlab();
  return read_register(kIer);
}

std::uint16_t uart_write_ier(std::uint16_t value) {
  clear_dlab();
  write_register(kIer, value);
  return read_register(kData);
}

std::uint16_t pic_read_mask() {
  return inportb(kPicMask);
}

void pic_unmask_irq(std::int16_t irq) {
  const std::uint8_t mask = static_cast<std::uint8_t>(inportb(kPicMask) & ~(1u << irq));
  outportb(kPicMask, mask);
  for (int retry = 0; retry < 3; ++retry) {
    if (inportb(kPicMask) == mask) return;
    outportb(kPicMask, mask);
  }
}

void pic_mask_irq(std::int16_t irq) {
  outportb(kPicMask, static_cast<std::uint8_t>(inportb(kPicMask) | (1u << irq)));
}

void pic_end_of_interrupt() {
  outportb(kPicCommand, kNonSpecificEoi);
}

// --- port open and close ---

std::uint16_t port_table_address(std::int16_t port) {
  if (!port_in_range(port)) return 0;
  return port <= 4 ? bios_com_port_address(port - 1) : ext_port_table[port - 5];
}

std::int16_t port_irq(std::int16_t port) {
  return port_in_range(port) ? kPortLines[port - 1].irq : -1;
}

void port_select(std::uint16_t speed, std::int16_t port) {
  uart_base = port_address(port);
  initialise_line(port, speed);
  if (speed >= kDivisorLatchSpeed) uart_set_divisor();
}

void port_open(std::uint16_t speed, std::int16_t port) {
  save_serial_vectors();
  const PortLine& line = port_line(port);
  uart_base = port_address(port);
  pic_unmask_irq(line.irq);
  install_interrupt_handler(line.vector, serial_isr);
  initialise_line(port, speed);
  if (speed >= kDivisorLatchSpeed) uart_set_divisor();
  uart_write_ier(0x01);
  pic_end_of_interrupt();
  uart_raise_handshake();
  rxq_reset(kRxQueueSize);
  open_port_irq = line.irq;
  port_opened = true;
}

void port_close() {
  port_shutdown();
  restore_serial_vectors();
  uart_write_ier(0);
  port_opened = false;
}

void port_shutdown() {
  if (program_state.hangup_on_close == kTrue) {
    uart_write_mcr(0);
    uart_read_lsr();
  }
  disable_interrupts();
  const std::int16_t irq = port_opened ? open_port_irq : port_irq(program_state.last_setup_port);
  if (irq >= 0) pic_mask_irq(irq);
  uart_write_ier(0);
  pic_end_of_interrupt();
  enable_interrupts();
}

namespace {

constexpr int kSerialVectors[4] = {0x0B, 0x0C, 0x0D, 0x0F};

}  // namespace

void save_serial_vectors() {
  for (int i = 0; i < 4; ++i) saved_serial_vectors[i] = read_interrupt_vector(kSerialVectors[i]);
}

void restore_serial_vectors() {
  for (int i = 0; i < 4; ++i) write_interrupt_vector(kSerialVectors[i], saved_serial_vectors[i]);
}

// A speed outside the table leaves the latch alone.
std::uint16_t uart_set_divisor() {
  if (const SpeedSetting* setting = speed_setting(program_state.speed)) {
    const std::uint8_t lcr = read_register(kLcr);
    program_divisor_latch(setting->divisor_high, setting->divisor_low, lcr);
  }
  uart_read_msr();
  uart_read_lsr();
  uart_read_iir();
  uart_read_ier();
  return pic_read_mask();
}

std::int16_t port_speed_count() {
  return static_cast<std::int16_t>(std::size(kSpeeds));
}

std::uint16_t port_speed(std::int16_t index) {
  return index >= 0 && index < port_speed_count() ? kSpeeds[index].speed : 0;
}

std::uint16_t uart_raise_handshake() {
  uart_read_msr();
  uart_read_lsr();
  uart_write_mcr(uart_read_mcr() & 0xFE);
  delay(1000);
  uart_write_mcr(kMcrDtrRtsOut1);
  delay(1000);
  uart_write_mcr(kMcrDtrRtsOut2);
  return uart_read_lsr();
}

// --- receive queue ---

void rxq_reset(std::uint16_t size) {
  if (size > kRxQueueSize) size = kRxQueueSize;
  rx_queue.read_index = 0;
  rx_queue.write_index = 0;
  rx_queue.start = 0;
  rx_queue.size = size;
  for (std::uint16_t i = 0; i < size; ++i) rx_queue.buffer[i] = 0;
}

std::int16_t rxq_get() {
  if (rx_queue.read_index == rx_queue.write_index) return -1;
  const std::uint8_t byte = rx_queue.buffer[rx_queue.read_index];
  rx_queue.read_index = next_queue_index(rx_queue.read_index);
  return byte;
}

std::int16_t rxq_has_data() {
  return rx_queue.read_index != rx_queue.write_index ? 1 : 0;
}

void rxq_flush() {
  while (rxq_has_data()) rxq_get();
}

void rxq_echo() {
  std::int16_t byte = rxq_get();
  while (byte != -1) {
    putch(byte);
    byte = rxq_get();
  }
}

void serial_isr() {
  enable_interrupts();
  store_received_byte();
  pic_end_of_interrupt();
}

std::uint16_t uart_poll_receive() {
  enable_interrupts();
  store_received_byte();
  pic_end_of_interrupt();
  uart_read_msr();
  return uart_read_lsr();
}

std::uint16_t rxq_text_length() {
  std::uint16_t length = 0;
  while (length < kRxQueueSize && rx_queue.buffer[length] != 0) ++length;
  return length;
}

// --- command transmission ---

std::int16_t modem_send_byte(std::uint8_t byte) {
  std::int16_t result = -1;
  for (int poll = 0; poll < kThrePolls; ++poll) {
    delay(1);
    if (uart_read_lsr() & kLsrThre) {
      result = 0;
      break;
    }
  }
  if (result == 0) write_register(kData, byte);
  return result;
}

std::int16_t modem_send_command(const char* text) {
  for (; *text != '\0'; ++text) {
    modem_send_byte(static_cast<std::uint8_t>(*text));
    delay(kCommandPacingMs);
  }
  return modem_send_byte('\r');
}

void modem_escape() {
  delay(kGuardTimeMs);
  for (int i = 0; i < 3; ++i) modem_send_byte('+');
  delay(kGuardTimeMs);
}

void modem_hard_reset() {
  uart_read_lsr();
  uart_read_msr();
  uart_write_mcr(uart_read_mcr() & 0xFE);
  delay(1000);
  uart_write_mcr(uart_read_mcr() | kMcrDtr);
  modem_escape();
  modem_send_command("ATZ");
  delay(3000);
  rxq_flush();
}

std::int16_t uart_engine_version() {
  return kVersion;
}
