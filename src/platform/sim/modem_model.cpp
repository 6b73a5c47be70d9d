/*
 * Defines the four speed classes a modem can be built as, each with its I0 product code, top
 * command speed, power-on S7, self-test handshake time and whether it takes &B and &M.
 */
#include "platform/sim/modem_model.h"

namespace platform::sim {

const ModemClass kModem1200{
    "1200", "Hayes-compatible 1200 bit/s modem", "120", 1200, 30, 2000 * kNanosPerMs, false};
const ModemClass kModem2400{
    "2400", "Hayes-compatible 2400 bit/s modem", "240", 2400, 30, 3000 * kNanosPerMs, false};
const ModemClass kModemHst{"hst", "HST 9600 bit/s modem", "9600", 9600,
                           50,    4000 * kNanosPerMs,     true};
const ModemClass kModemV32bis{"v32bis", "V.32bis 14400 bit/s modem", "14400", 14400,
                              50,       5000 * kNanosPerMs,          true};

}  // namespace platform::sim
