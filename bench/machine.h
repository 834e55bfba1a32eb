// The machine a table was measured on: cycles per pixel from two machines
// compare only with these beside them.
#pragma once

#include <string>

// The processor's brand string and its family and model, through rt/cpu:
// under a hypervisor the brand may be as short as "AMD EPYC".
std::string bench_cpu_model();

// The time-stamp counter's rate in MHz, measured against the steady clock
// over about 0.2 s.
double bench_tsc_mhz();

// The processors of this process's mask as it was before any binding below:
// what a routine that counts them once must count, whenever it first asks.
unsigned bench_processors();

// Binds every thread of this process to the first `count` processors of that
// mask (0: to the whole of it again); threads made meanwhile inherit the
// binding. False where the system refused.
bool bench_bind_processors(unsigned count);
