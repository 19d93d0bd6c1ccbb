#!/usr/bin/env bash
# A shared folder (mode 1777) and a second user who, while export --dir and
# sync write 400 files into it, plants symbolic links at the names they are
# about to write, pointing at a file of root's outside the folder and at a
# name outside that does not exist yet. Over 100 runs, nothing outside the folder
# is written or made. RACE_RUNS sets the count.
source "$(dirname "$0")/e2e_lib.sh"
: "${BUILD_DIR:?BUILD_DIR must name the build directory}"
RUNS=${RACE_RUNS:-100}

require_ical
if [ "$(id -u)" -ne 0 ] || ! setpriv --reuid nobody --regid nogroup --clear-groups true 2> /dev/null; then
  echo "SKIP: needs root and setpriv to a second user"
  exit 77
fi

work=$(new_dir race)
chmod 755 "$work"
# nobody must reach the folder: the test's own directories may be entered
# (the system's temporary directory is open to all).
chmod o+x "$E2E_TMP"
setpriv --reuid nobody --regid nogroup --clear-groups test -x "$work" || {
  echo "SKIP: the second user cannot reach $work"
  exit 77
}
data=$work/data
mkdir "$data"
for ((i = 0; i < 400; i++)); do
  printf '%d,"Event %d","P%d"\r\n' $((i % 366 + 1)) "$i" "$i"
done > "$data/TOLVENAR.DAT"
printf 'keep me\n' > "$work/victim"
chmod 644 "$work/victim"
# The names the export writes, in the order it writes them.
(cd "$data" && "$ICAL_BIN" export) | tr -d '\r' | sed -n 's/^UID:\(.*\)/\1.ics/p' > "$work/name-list"

# The second user watches the folder (inotify) and, each time a file takes
# its name or a temporary file is made, plants links at the next two names
# to be written.
cat > "$work/plant.py" << 'EOF'
import ctypes, os, signal, struct, sys
libc = ctypes.CDLL("libc.so.6", use_errno=True)
folder, names_file, target, missing = sys.argv[1:5]
names = open(names_file).read().split()
index = {name: i for i, name in enumerate(names)}
fd = libc.inotify_init()
IN_MOVED_TO, IN_CREATE = 0x80, 0x100
if libc.inotify_add_watch(fd, folder.encode(), IN_MOVED_TO | IN_CREATE) < 0:
    sys.exit("cannot watch " + folder)
planted = 0
temporaries = 0
def stop(*_):
    print(planted, flush=True)
    os._exit(0)
signal.signal(signal.SIGTERM, stop)
def plant(name, to):
    global planted
    try:
        os.symlink(to, os.path.join(folder, name))
        planted += 1
    except OSError:
        pass
while True:
    data = os.read(fd, 65536)
    at = 0
    while at < len(data):
        _, _, _, length = struct.unpack_from("iIII", data, at)
        name = data[at + 16:at + 16 + length].split(b"\0")[0].decode(errors="replace")
        at += 16 + length
        # A file that took its name, or the count of temporary files made:
        # the next names are about to be written.
        i = index.get(name)
        if i is None:
            temporaries += 1
            i = temporaries - 1
        for j in (i + 1, i + 2):
            if j < len(names):
                plant(names[j], target if j % 2 else missing)
EOF
# The file outside is as it was, and the name outside does not exist.
outside_intact() { [ "$(cat "$work/victim")" = "keep me" ] && [ ! -e "$work/new" ]; }

written_outside=0 links_planted=0
for ((run = 0; run < RUNS; run++)); do
  rm -rf "$work/shared"
  mkdir -m 1777 "$work/shared"
  setpriv --reuid nobody --regid nogroup --clear-groups \
    /usr/bin/python3 "$work/plant.py" "$work/shared" "$work/name-list" "$work/victim" "$work/new" \
    > "$work/planted" &
  attacker=$!
  sleep 0.2  # the watch in place
  if ((run % 2 == 0)); then
    (cd "$data" && "$ICAL_BIN" export --dir "$work/shared" > /dev/null 2>&1)
  else
    (cd "$data" && "$ICAL_BIN" sync "$work/shared" > /dev/null 2>&1)
  fi
  kill "$attacker"
  wait "$attacker" 2> /dev/null
  links_planted=$((links_planted + $(cat "$work/planted")))
  outside_intact || {
    written_outside=$((written_outside + 1))
    fail "run $run: a file outside the folder was written"
    printf 'keep me\n' > "$work/victim"
    rm -f "$work/new"
  }
done
echo "link race: $RUNS runs, links planted while they wrote: $links_planted, runs that wrote outside: $written_outside"
[ "$links_planted" -ge "$RUNS" ] || fail "the second user planted too few links: the test shows nothing"
e2e_done
