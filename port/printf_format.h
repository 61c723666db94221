// Compile-time checking of printf-style formats. The program formats by the
// C99 rules on every platform (%zu, %lld, %ls), so the check follows them
// too, also where the system's own printf would know other ones.
#pragma once

#if defined(__MINGW32__)
#define QUORLEN_PRINTF_FORMAT(formatIndex, firstArgument) \
  __attribute__((format(gnu_printf, formatIndex, firstArgument)))
#else
#define QUORLEN_PRINTF_FORMAT(formatIndex, firstArgument) __attribute__((format(printf, formatIndex, firstArgument)))
#endif
