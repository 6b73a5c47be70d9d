// The time door over the runtime's clock.
#include "platform/clock.h"

#include "platform/runtime.h"

void delay(unsigned ms) {
  platform::Runtime::current().delay(ms);
}
