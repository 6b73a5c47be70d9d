// The hardware door: the PC's serial hardware as the program reaches it. I/O ports (the
// 8250-family UARTs, the 8259 at 0x20/0x21), the processor's interrupt flag, the interrupt
// vector table, the BIOS COM port table and the BIOS serial initialisation. Every call is an
// interrupt point: a pending interrupt whose IRQ is unmasked is handled inside it while the
// processor's interrupts are enabled.
#pragma once

#include <cstdint>

std::uint8_t inportb(std::uint16_t port);
void outportb(std::uint16_t port, std::uint8_t value);

// The processor's interrupt flag.
void disable_interrupts();
void enable_interrupts();

// An interrupt vector: a far pointer.
struct FarPointer {
  std::uint16_t offset;
  std::uint16_t segment;
  friend bool operator==(const FarPointer&, const FarPointer&) = default;
};

FarPointer read_interrupt_vector(int vector);
void write_interrupt_vector(int vector, FarPointer value);
// Points the vector at a handler of the program, which then runs for each interrupt of the
// vector's IRQ line on the program's own thread.
void install_interrupt_handler(int vector, void (*handler)());

// The BIOS COM port table: COM1 to COM4 base addresses at 0040:0000; 0 = no port.
std::uint16_t bios_com_port_address(int index);
void set_bios_com_port_address(int index, std::uint16_t address);

// BIOS communications service, function 0: initialise port `index` (0 to 7) with the
// parameter byte (bits 7-5 speed, 4-3 parity, 2 stop bits, 1-0 word length).
void bios_serial_init(int index, std::uint8_t parameter);

// The host's device that stands behind the UART at `base` (a device path), or null for a UART
// of the simulated PC and an empty address.
const char* port_device_name(std::uint16_t base);
