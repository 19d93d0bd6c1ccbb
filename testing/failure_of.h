#pragma once
// Catching a Failure in a test, to look at its kind and cause.

#include <optional>

#include "common/base/failure.h"

namespace tolvenar {

/// The failure a call throws, or nothing when it throws none.
template <typename Call>
std::optional<Failure> FailureOf(Call call) {
  try {
    call();
  } catch (const Failure& failure) {
    return failure;
  }
  return std::nullopt;
}

}  // namespace tolvenar
