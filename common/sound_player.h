#pragma once
// The player that sounds tunes on the machine's sound device.

#include <memory>

#include "common/tune.h"

namespace tolvenar {

/// A player that synthesizes a square wave to the default ALSA device. The
/// sound library is loaded on the first tune; where it or the device cannot be
/// opened the tune is silent with the same timing. A build without ALSA's
/// headers gives the silent player.
std::unique_ptr<TunePlayer> MakeSoundPlayer();

}  // namespace tolvenar
