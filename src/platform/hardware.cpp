// The hardware door over the runtime, which hands the accesses to the hardware backend.
#include "platform/hardware.h"

#include "platform/runtime.h"

using platform::Runtime;

// Each function forwards one call to the current runtime and keeps no state of its own, so which
// runtime answers is decided at each call.
std::uint8_t inportb(std::uint16_t port) {
  return Runtime::current().port_in(port);
}
void outportb(std::uint16_t port, std::uint8_t value) {
  Runtime::current().port_out(port, value);
}
void disable_interrupts() {
  Runtime::current().disable_interrupts();
}
void enable_interrupts() {
  Runtime::current().enable_interrupts();
}
// Vectors travel as FarPointer values in both directions; this layer does no checking of `vector`.
FarPointer read_interrupt_vector(int vector) {
  return Runtime::current().read_vector(vector);
}
void write_interrupt_vector(int vector, FarPointer value) {
  Runtime::current().write_vector(vector, value);
}
void install_interrupt_handler(int vector, void (*handler)()) {
  Runtime::current().install_handler(vector, handler);
}
std::uint16_t bios_com_port_address(int index) {
  return Runtime::current().read_bios_com(index);
}
void set_bios_com_port_address(int index, std::uint16_t address) {
  Runtime::current().write_bios_com(index, address);
}
void bios_serial_init(int index, std::uint8_t parameter) {
  Runtime::current().bios_serial_init(index, parameter);
}
// The result can be null, as the header states for a simulated UART and an empty address, so a
// caller must test it before use.
const char* port_device_name(std::uint16_t base) {
  return Runtime::current().port_device_name(base);
}
