// The player that sounds tunes as a square wave on the default ALSA device.
//
// The sound library is loaded with dlopen when the first tune plays, so the
// programs start and run on machines without it. One worker thread owns the
// device and plays queued tunes in order; a foreground Play waits until the
// queue has run dry, a background Play returns at once.
//
// A tune is over a fixed time after its start, whatever the device and the
// clocks do: the device is opened without blocking, the worker does all of its
// waiting itself on the player clock (the system's measures real time in the
// kernel, never a clock reading that could be faked or frozen), and it gives
// up on a device that has not played the tune out by the tune's length plus a
// little slack.
//
// Built without ALSA's headers, the programs get the silent player instead.
#include "common/sound/sound_player.h"

#if TOLVENAR_HAVE_ALSA

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "common/base/signals.h"
#include "common/time/stopwatch.h"

namespace tolvenar {

namespace {

/// Frames a second sent to the device.
constexpr unsigned kRate = 44100;
/// Peak of the square wave: 30% of full scale.
constexpr int16_t kAmplitude = 9830;
/// How much sound the device buffers, in microseconds.
constexpr unsigned kLatencyUs = 100'000;
/// Frames written between checks for a cut-off (10 ms).
constexpr size_t kChunkFrames = kRate / 100;
/// How far the writing may run ahead of real time. A real device holds it
/// back with a full buffer; this bound keeps the timing for devices that take
/// frames faster than they play them (a file or null sink).
constexpr int64_t kLeadUs = 2 * kLatencyUs;
/// How long the worker waits before it asks a full or draining device again.
constexpr int64_t kRetryUs = 5'000;
/// How long after a tune's length the device may still take to play it out;
/// after that the rest goes unsounded.
constexpr int64_t kSlackUs = 3 * kLatencyUs;
/// Failed writes in a row after which the rest of a tune goes unsounded.
constexpr int kMaxFailedWrites = 3;

/// The few functions of the sound library the player calls.
struct Alsa {
  decltype(&snd_pcm_open) pcm_open = nullptr;
  decltype(&snd_pcm_set_params) pcm_set_params = nullptr;
  decltype(&snd_pcm_prepare) pcm_prepare = nullptr;
  decltype(&snd_pcm_writei) pcm_writei = nullptr;
  decltype(&snd_pcm_recover) pcm_recover = nullptr;
  decltype(&snd_pcm_drain) pcm_drain = nullptr;
  decltype(&snd_pcm_drop) pcm_drop = nullptr;
  decltype(&snd_pcm_state) pcm_state = nullptr;
  decltype(&snd_pcm_close) pcm_close = nullptr;
  decltype(&snd_lib_error_set_handler) lib_error_set_handler = nullptr;
};

/// Swallows the library's own error messages, which would otherwise land on
/// stderr whenever there is no sound card.
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

/// Looks up one function; false when the library lacks it.
template <typename Function>
bool Bind(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

/// The sound library, loaded on the first call and kept for the life of the
/// process; nullptr where it is missing.
const Alsa* LoadAlsa() {
  static const Alsa* const alsa = []() -> const Alsa* {
    void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    static Alsa functions;
    bool complete = Bind(library, "snd_pcm_open", functions.pcm_open) &&
                    Bind(library, "snd_pcm_set_params", functions.pcm_set_params) &&
                    Bind(library, "snd_pcm_prepare", functions.pcm_prepare) &&
                    Bind(library, "snd_pcm_writei", functions.pcm_writei) &&
                    Bind(library, "snd_pcm_recover", functions.pcm_recover) &&
                    Bind(library, "snd_pcm_drain", functions.pcm_drain) &&
                    Bind(library, "snd_pcm_drop", functions.pcm_drop) &&
                    Bind(library, "snd_pcm_state", functions.pcm_state) &&
                    Bind(library, "snd_pcm_close", functions.pcm_close) &&
                    Bind(library, "snd_lib_error_set_handler", functions.lib_error_set_handler);
    if (!complete) {
      dlclose(library);
      return nullptr;
    }
    functions.lib_error_set_handler(IgnoreAlsaError);
    return &functions;
  }();
  return alsa;
}

/// Plays tunes on the default ALSA device, or silently with the same timing
/// where the device cannot be opened.
class SoundPlayer : public TunePlayer {
 public:
  /// A player on a clock of its own.
  SoundPlayer() : own_clock_(std::make_unique<SystemPlayerClock>()), clock_(*own_clock_) {}
  /// A player on a clock that outlives it.
  explicit SoundPlayer(PlayerClock& clock) : clock_(clock) {}
  ~SoundPlayer() override;
  void Play(const Tune& tune) override;
  void Stop() override;

 private:
  /// Loads the library and opens the device; on failure tunes go to silent_.
  void Open();
  /// The worker: plays queued tunes until told to quit.
  void Run();
  /// Writes one tune to the device and lets it play out, returning early on a
  /// cut-off and at the latest kSlackUs after the tune's length.
  void Sound(const Tune& tune);
  /// Writes the tune's frames, begun at start_us on the clock, each chunk no
  /// earlier than kLeadUs before its time; false when the tune was cut off.
  bool WriteFrames(const Tune& tune, int64_t start_us, int64_t give_up_us);
  /// Waits until the clock reads until_us; false when the tune was cut off first.
  bool PauseUntil(int64_t until_us);

  std::unique_ptr<PlayerClock> own_clock_;  ///< the system's clock, where none was given
  PlayerClock& clock_;                      ///< the time tunes are played on
  bool opened_ = false;                     ///< whether Open has run
  const Alsa* alsa_ = nullptr;              ///< the sound library, once loaded
  snd_pcm_t* pcm_ = nullptr;                ///< the open device, used only by the worker
  int cut_fd_ = -1;  ///< readable once a cut-off was asked for: ends a pause at once
  std::unique_ptr<TunePlayer> silent_;  ///< stands in where there is no device
  std::mutex mutex_;                    ///< guards the fields below
  std::condition_variable wake_;        ///< tells the worker of a tune or of quitting
  std::condition_variable idle_;        ///< tells callers the worker finished a tune
  std::deque<Tune> queue_;              ///< tunes waiting to be played
  bool playing_ = false;                ///< whether the worker is in a tune
  std::atomic<bool> cut_ = false;       ///< set to cut off the tune being played
  bool quit_ = false;                   ///< set to end the worker
  std::thread worker_;                  ///< owns the device while it runs
};

SoundPlayer::~SoundPlayer() {
  if (worker_.joinable()) {
    Stop();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    worker_.join();
  }
  if (pcm_ != nullptr) alsa_->pcm_close(pcm_);
  if (cut_fd_ >= 0) close(cut_fd_);
}

void SoundPlayer::Open() {
  opened_ = true;
  alsa_ = LoadAlsa();
  cut_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  snd_pcm_t* pcm = nullptr;
  // Without blocking: a busy device fails at once, and a device that stops
  // taking frames can never hold the worker past a tune's end.
  if (alsa_ != nullptr && cut_fd_ >= 0 &&
      alsa_->pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) == 0) {
    if (alsa_->pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1,
                              kLatencyUs) == 0) {
      pcm_ = pcm;
      // The worker is born with the session's signals blocked: their
      // handlers read what the program's thread keeps.
      SessionSignalsBlocked blocked;
      worker_ = std::thread(&SoundPlayer::Run, this);
      return;
    }
    alsa_->pcm_close(pcm);
  }
  silent_ = MakeSilentPlayer(clock_);
}

void SoundPlayer::Play(const Tune& tune) {
  if (!opened_) Open();
  if (silent_) {
    silent_->Play(tune);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  queue_.push_back(tune);
  wake_.notify_all();
  // The worker finishes every tune in bounded time, so this wait ends.
  if (!tune.background) idle_.wait(lock, [this] { return queue_.empty() && !playing_; });
}

void SoundPlayer::Stop() {
  if (silent_) {
    silent_->Stop();
    return;
  }
  if (!worker_.joinable()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  queue_.clear();
  cut_ = true;
  const uint64_t one = 1;
  ssize_t ignored = write(cut_fd_, &one, sizeof one);  // ends the worker's pause
  (void)ignored;
  idle_.wait(lock, [this] { return !playing_; });
}

void SoundPlayer::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
    if (quit_) return;
    Tune tune = std::move(queue_.front());
    queue_.pop_front();
    playing_ = true;
    cut_ = false;
    uint64_t count;
    while (read(cut_fd_, &count, sizeof count) > 0) {
    }  // a cut-off asked for before this tune is not for it
    lock.unlock();
    Sound(tune);
    lock.lock();
    playing_ = false;
    idle_.notify_all();
  }
}

bool SoundPlayer::PauseUntil(int64_t until_us) {
  for (;;) {
    if (cut_) return false;
    if (clock_.NowUs() >= until_us) return true;
    clock_.WaitUntil(until_us, cut_fd_);  // the cut-off wakes it early
  }
}

bool SoundPlayer::WriteFrames(const Tune& tune, int64_t start_us, int64_t give_up_us) {
  bool device_ok = alsa_->pcm_prepare(pcm_) == 0;
  int failed_writes = 0;
  int64_t frames_done = 0;
  SquareWave wave(kRate, kAmplitude);
  std::vector<int16_t> frames;
  for (const Note& note : tune.notes) {
    frames.clear();
    wave.Append(note, frames);
    for (size_t at = 0; at < frames.size();) {
      if (cut_) return false;
      if (clock_.NowUs() >= give_up_us) return true;  // the device fell behind for good
      const size_t count = std::min(kChunkFrames, frames.size() - at);
      snd_pcm_sframes_t written = static_cast<snd_pcm_sframes_t>(count);
      if (device_ok) {
        written = alsa_->pcm_writei(pcm_, frames.data() + at, count);
        if (written == -EAGAIN) {
          // The device's buffer is full: it plays on while the worker waits.
          if (!PauseUntil(clock_.NowUs() + kRetryUs)) return false;
          continue;
        }
        if (written < 0) written = alsa_->pcm_recover(pcm_, static_cast<int>(written), 1);
        if (written <= 0) {
          // A recovered underrun is retried; a device that keeps failing is
          // given up for the rest of the tune, which then only keeps time.
          device_ok = ++failed_writes < kMaxFailedWrites;
          continue;
        }
        failed_writes = 0;
      }
      at += static_cast<size_t>(written);
      frames_done += written;
      if (!PauseUntil(start_us + frames_done * 1'000'000 / kRate - kLeadUs)) return false;
    }
  }
  return true;
}

void SoundPlayer::Sound(const Tune& tune) {
  const int64_t start_us = clock_.NowUs();
  const int64_t end_us = start_us + tune.DurationUs();
  const int64_t give_up_us = end_us + kSlackUs;
  if (!WriteFrames(tune, start_us, give_up_us)) {
    alsa_->pcm_drop(pcm_);
    return;
  }
  // The device plays out what it holds (a tune shorter than its buffer starts
  // only now); without blocking the drain answers -EAGAIN while that goes on.
  if (alsa_->pcm_drain(pcm_) == -EAGAIN) {
    while (alsa_->pcm_state(pcm_) == SND_PCM_STATE_DRAINING && clock_.NowUs() < give_up_us) {
      if (!PauseUntil(clock_.NowUs() + kRetryUs)) break;
    }
  }
  PauseUntil(end_us);
  alsa_->pcm_drop(pcm_);  // whatever is still held after the slack goes unsounded
}

}  // namespace

std::unique_ptr<TunePlayer> MakeSoundPlayer() { return std::make_unique<SoundPlayer>(); }

std::unique_ptr<TunePlayer> MakeSoundPlayer(PlayerClock& clock) {
  return std::make_unique<SoundPlayer>(clock);
}

}  // namespace tolvenar

#else  // built without ALSA's headers

namespace tolvenar {

std::unique_ptr<TunePlayer> MakeSoundPlayer() { return MakeSilentPlayer(); }

std::unique_ptr<TunePlayer> MakeSoundPlayer(PlayerClock& clock) { return MakeSilentPlayer(clock); }

}  // namespace tolvenar

#endif
