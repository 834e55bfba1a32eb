#pragma once

// CPUID leaf 1: the processor has SSE3 (and with it SSE and SSE2).
bool cpu_has_sse3();
