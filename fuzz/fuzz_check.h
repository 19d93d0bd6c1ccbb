#pragma once
// What the fuzz targets share: a check that stops the run on a broken property.

#include <cstdio>
#include <cstdlib>

/// Stops the fuzzer, which then saves the input that broke the property.
#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)
