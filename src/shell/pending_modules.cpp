// Stand-ins for operations of modules that are not in this tree yet.
#include <cstdint>

#include "diagnostics/display_regs.h"
#include "diagnostics/query.h"
#include "diagnostics/setup.h"
#include "interactive/help.h"
#include "interactive/keyboard.h"
#include "linetests/analog_test.h"
#include "linetests/digital_test.h"
#include "linetests/switch_w.h"
#include "ports/auto_find.h"
#include "ports/change_baud.h"
#include "serial/uart_detector.h"
#include "serial/uart_engine.h"
