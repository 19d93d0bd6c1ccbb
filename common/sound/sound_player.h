#pragma once
// The player that sounds tunes on the machine's sound device.

#include <memory>

#include "common/sound/tune.h"

namespace tolvenar {

/// A player that synthesizes a square wave to the default ALSA device. The
/// sound library is loaded on the first tune; where it or the device cannot be
/// opened the tune is silent with the same timing. A build without ALSA's
/// headers gives the silent player. It keeps time on the system's player clock.
std::unique_ptr<TunePlayer> MakeSoundPlayer();
/// The sound player on a given clock, which must outlive it.
std::unique_ptr<TunePlayer> MakeSoundPlayer(PlayerClock& clock);

}  // namespace tolvenar
