#include "gray/cpu.h"

#include <cpuid.h>

bool cpu_has_sse3() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  return (ecx & bit_SSE3) && (edx & bit_SSE2) && (edx & bit_SSE);
}
