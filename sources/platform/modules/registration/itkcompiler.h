// Included before any ITK header. The system ITK's compiler detection header accepts GCC
// alone and stops every other compiler with "#error Unsupported compiler". Clang has every
// language feature that header asks GCC about, so while the header is read for the first
// time clang presents itself as the system's GCC 12; its include guard keeps ITK's own later
// includes from reading it again, and clang is itself again afterwards.
#pragma once

#if defined(__clang__)
#pragma push_macro("__clang__")
#pragma push_macro("__GNUC__")
#pragma push_macro("__GNUC_MINOR__")
#pragma push_macro("__GNUC_PATCHLEVEL__")
#undef __clang__
#undef __GNUC__
#undef __GNUC_MINOR__
#undef __GNUC_PATCHLEVEL__
#define __GNUC__ 12
#define __GNUC_MINOR__ 2
#define __GNUC_PATCHLEVEL__ 0
#include <itk_compiler_detection.h>
#pragma pop_macro("__GNUC_PATCHLEVEL__")
#pragma pop_macro("__GNUC_MINOR__")
#pragma pop_macro("__GNUC__")
#pragma pop_macro("__clang__")
#endif
