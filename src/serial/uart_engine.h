// The Uart Engine module: UART and 8259 register access, port open and close, the receive
// queue with its interrupt handler, and command transmission to the modem.
#pragma once

#include <cstdint>

#include "platform/hardware.h"

// --- register access ---
extern std::uint16_t uart_base;  // I/O address of the current port's first register

std::uint16_t uart_read_lsr();
std::uint16_t uart_read_msr();
std::uint16_t uart_read_mcr();
void uart_write_mcr(std::uint16_t value);
std::uint16_t uart_read_lcr();
void uart_write_lcr(std::uint16_t value);
std::uint16_t uart_read_iir();
std::uint16_t uart_read_ier();
// Returns the byte read from the receive buffer after the write.
std::uint16_t uart_write_ier(std::uint16_t value);
std::uint16_t pic_read_mask();
void pic_unmask_irq(std::int16_t irq);
void pic_mask_irq(std::int16_t irq);
void pic_end_of_interrupt();

// --- port open and close ---
extern std::uint16_t ext_port_table[4];     // ports 5 to 8; 0 = no port
extern FarPointer saved_serial_vectors[4];  // vectors 0x0B, 0x0C, 0x0D, 0x0F
// True from port_open to port_close: a port of this program is open at uart_base.
extern bool port_opened;

// Port 1 to 8 as the tables give it: its base address (0 = no port there) and its IRQ line;
// 0 and -1 for any other port number.
std::uint16_t port_table_address(std::int16_t port);
std::int16_t port_irq(std::int16_t port);

void port_select(std::uint16_t speed, std::int16_t port);
void port_open(std::uint16_t speed, std::int16_t port);
void port_close();
void port_shutdown();
void save_serial_vectors();
void restore_serial_vectors();
std::uint16_t uart_set_divisor();
// The speeds the engine can set, slowest first: index 0 to port_speed_count() - 1; 0 past them.
std::int16_t port_speed_count();
std::uint16_t port_speed(std::int16_t index);
std::uint16_t uart_raise_handshake();

// --- receive queue ---
inline constexpr std::uint16_t kRxQueueSize = 4096;

struct RxQueue {
  std::uint16_t read_index;
  std::uint16_t start;
  std::uint16_t size;
  std::uint16_t write_index;
  std::uint8_t buffer[kRxQueueSize];
};

extern RxQueue rx_queue;

void rxq_reset(std::uint16_t size);
std::int16_t rxq_get();
std::int16_t rxq_has_data();
void rxq_flush();
void rxq_echo();
void serial_isr();
std::uint16_t uart_poll_receive();
// The buffer read as a zero-terminated text from its first cell, never past its end: its
// length, for the replies the modem dialogue waits for.
std::uint16_t rxq_text_length();

// --- command transmission ---
std::int16_t modem_send_byte(std::uint8_t byte);
std::int16_t modem_send_command(const char* text);
void modem_escape();
void modem_hard_reset();

std::int16_t uart_engine_version();
