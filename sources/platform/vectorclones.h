// A loop's AVX2 copy beside the baseline one.
#pragma once

// The build targets the x86-64 baseline, whose SSE2 lacks the conversions, packs and
// minimums of whole lanes that some hot loops need. A function marked OV_VECTOR_CLONES gets an
// AVX2 copy too, chosen once when the library loads. Both copies compute the same values (no
// fused multiply-add either way). The file must be compiled at -O3, where GCC vectorises.
// clang clones no templates for targets: there the baseline copy alone is built.
#if defined(__clang__)
#define OV_VECTOR_CLONES
#else
#define OV_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif
