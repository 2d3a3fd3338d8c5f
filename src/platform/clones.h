// The one place that names processor features. A function marked
// TULVE_CLONES is compiled once for each instruction set listed and once
// plainly; the best one the processor has is chosen when the program starts.
// The build defines TULVE_USE_CLONES when its probe found that the toolchain
// supports this; elsewhere the mark is empty and the plain code is all there
// is. Every variant computes the same result, only at a different speed.
#pragma once

#if defined(TULVE_USE_CLONES) && TULVE_USE_CLONES
#define TULVE_CLONES __attribute__((target_clones("avx2", "sse4.1", "default")))
#else
#define TULVE_CLONES
#endif
