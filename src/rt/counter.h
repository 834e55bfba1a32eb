// The time-stamp counter, read inline so that the measured stretch holds no
// call of its own. rdtsc alone: no serialising instruction around it.
#pragma once

#include <cstdint>
#include <x86intrin.h>

inline std::uint64_t read_counter() { return __rdtsc(); }
