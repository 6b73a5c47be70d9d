#include "platform/sim/modem_registers.h"

namespace platform::sim {

namespace {

struct OptionField {
  ModemOption option;
  std::uint8_t reg;
  std::uint8_t shift;
  std::uint8_t width;
};

constexpr OptionField kOptionFields[] = {
    {ModemOption::echo, 14, 1, 1},         {ModemOption::quiet, 14, 2, 1},
    {ModemOption::verbose, 14, 3, 1},      {ModemOption::dtr_mode, 21, 3, 2},
    {ModemOption::dcd_mode, 21, 5, 1},     {ModemOption::carrier, 21, 6, 1},
    {ModemOption::full_duplex, 21, 7, 1},  {ModemOption::speaker_volume, 22, 0, 2},
    {ModemOption::speaker_mode, 22, 2, 2}, {ModemOption::result_set, 22, 4, 3},
    {ModemOption::dte_rate, 27, 0, 2},     {ModemOption::error_control, 27, 2, 3},
};

const OptionField& field_of(ModemOption option) {
  for (const OptionField& field : kOptionFields)
    if (field.option == option) return field;
  return kOptionFields[0];  // every option has a field
}

// S0 to S27 at power-on; S7 comes from the class.
constexpr std::uint8_t kFactoryRegisters[kModemRegisterCount] = {
    0,   0, 43, 13, 10, 8,  2,  // S0 rings to answer .. S6 dial tone wait
    30,  2, 6,  14, 95, 50, 0,  // S7 carrier wait .. S13
    170,                        // S14: E1 Q0 V1, tone, originate
    0,   0, 0,  0,  0,  0,      // S15 .. S20 (S16 self-test off)
    240,                        // S21: &D2 &C1 C1 F1
    70,                         // S22: L2 M1 X4
    0,   0, 5,  1,  0,          // S23 .. S27 (S25 DTR detect 5/100 s, &B0 &M0)
};

}  // namespace

ModemSettings factory_settings(const ModemClass& modem_class) {
  ModemSettings settings;
  for (int i = 0; i < kModemRegisterCount; ++i) settings.s[i] = kFactoryRegisters[i];
  settings.s[kCarrierWait] = modem_class.carrier_wait;
  return settings;
}

int modem_option(const ModemSettings& settings, ModemOption option) {
  const OptionField& field = field_of(option);
  return (settings.s[field.reg] >> field.shift) & ((1 << field.width) - 1);
}

void set_modem_option(ModemSettings& settings, ModemOption option, int value) {
  const OptionField& field = field_of(option);
  const int mask = ((1 << field.width) - 1) << field.shift;
  const int bits = (value << field.shift) & mask;
  settings.s[field.reg] = static_cast<std::uint8_t>((settings.s[field.reg] & ~mask) | bits);
}

Nanos seconds_register(const ModemSettings& settings, int index) {
  return Nanos{settings.s[index]} * 1000 * kNanosPerMs;
}

Nanos guard_time(const ModemSettings& settings) {
  return Nanos{settings.s[kGuardTime]} * 20 * kNanosPerMs;
}

int escape_character(const ModemSettings& settings) {
  const int character = settings.s[kEscapeCharacter];
  return character > 127 ? -1 : character;
}

}  // namespace platform::sim
