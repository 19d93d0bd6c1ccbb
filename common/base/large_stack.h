#pragma once
// Runs a function on a thread with a large stack. The help system resumes an
// interrupted activity from inside itself, one call deeper each time, with no
// fixed bound; a large stack makes thousands of such levels safe.

#include <cstddef>
#include <functional>

namespace tolvenar {

/// The stack size for the program thread: address space is reserved, memory is
/// only used as deep calls touch it.
inline constexpr size_t kLargeStackBytes = size_t{1} << 30;

/// Runs fn on a new thread with a stack of the given size, waits for it and
/// rethrows whatever it threw. While fn runs, the calling thread blocks the
/// terminal session's signals (SessionSignals) and the new thread has the
/// caller's old mask, so the signals arrive on the thread that runs fn; the
/// caller's mask is put back before the call returns or throws. Where no
/// thread can be started, fn runs on the calling thread.
void RunOnLargeStack(const std::function<void()>& fn, size_t stack_bytes = kLargeStackBytes);

}  // namespace tolvenar
