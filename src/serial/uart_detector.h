// The Uart Detector module: which member of the 8250 family drives the port.
#pragma once

#include <cstdint>

// 0 8250-B, 1 16450 / 8250A, 2 16550AN (buffered), 3 16550 (non-buffered).
extern std::int16_t uart_type;

std::int16_t detect_uart_type();

std::int16_t uart_detector_version();
