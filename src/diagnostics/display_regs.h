// The Display Regs module: every bit of the UART and 8259 registers.
#pragma once

#include <cstdint>

// Writes eight labels, bit 7 first, bright for a 1 bit and dim for a 0 bit.
void show_register_bits(std::uint16_t value, const char* const labels[8]);
void show_registers();
void show_registers_and_sregs();

std::int16_t display_regs_version();
