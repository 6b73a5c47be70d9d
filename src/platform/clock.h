// The time door: the program's one way to wait. All its time-outs count calls of delay.
// On the real clock a delay sleeps to an absolute deadline (so many short delays in a row do
// not drift); on the virtual clock it advances time at once. Either way it is an interrupt
// point: receive interrupts and Control-Break are handled inside it.
#pragma once

void delay(unsigned ms);
