#!/usr/bin/env bash
# A foreground tune on a working sound device (an ALSA file device writing a
# WAV file) ends after the tune's length, whatever the clocks say: with the
# date faked (which moves the monotonic clock by years too) and with the clock
# frozen. Prints nothing when all is well.
source "$(dirname "$0")/e2e_lib.sh"

if [ "${TOLVENAR_HAVE_ALSA:-1}" = 0 ]; then
  echo "SKIP: built without the ALSA player (libasound2-dev)"
  exit 77
fi
alsa_conf=/usr/share/alsa/alsa.conf
if [ ! -f "$alsa_conf" ]; then
  echo "SKIP: $alsa_conf is missing (Debian's libasound2-data)"
  exit 77
fi

# tune_case NAME COMMAND...: B with nothing due plays the short tune in the
# foreground (2062.5 ms) into DIR/out.wav; the run must end on time.
tune_case() {
  local name=$1 dir start_ns elapsed_ms out status samples
  shift
  dir=$(new_dir "$name")
  : > "$dir/TOLVENAR.DAT"
  printf 'pcm.!default { type file slave.pcm "null" file "%s" format "wav" }\n' \
    "$dir/out.wav" > "$dir/asound.conf"
  start_ns=$(date +%s%N)
  out=$(cd "$dir" && ALSA_CONFIG_PATH="$alsa_conf:$dir/asound.conf" timeout 10 "$@" < /dev/null)
  status=$?
  elapsed_ms=$((($(date +%s%N) - start_ns) / 1000000))
  expect_eq "$name: status" 0 "$status"
  expect_eq "$name: text" $'\n\nI have nothing to report today.' "$out"
  { [ "$elapsed_ms" -ge 2000 ] && [ "$elapsed_ms" -lt 3500 ]; } ||
    fail "$name: the tune took ${elapsed_ms} ms, not about 2062 ms"
  if [ -f "$dir/out.wav" ]; then
    # 16-bit mono at 44100 Hz after a 44-byte header: 2.0625 s is 90956 samples.
    samples=$((($(stat -c %s "$dir/out.wav") - 44) / 2))
    { [ "$samples" -ge 90000 ] && [ "$samples" -le 92000 ]; } ||
      fail "$name: the device got $samples samples, not about 90956"
  else
    fail "$name: the tune did not reach the sound device"
  fi
}

tune_case plain "$TOLVENAR_BIN" b
tune_case faked_date "$FAKE_CLOCK" '2027-07-04 08:00:00' "$TOLVENAR_BIN" b
tune_case frozen_clock "$FAKE_CLOCK" -f '2027-07-04 08:00:00' "$TOLVENAR_BIN" b

e2e_done
