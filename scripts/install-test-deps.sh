#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, when some
# are missing, and says what it installs. `make test` and .ci/run both call
# it. Where it cannot install (not root and no sudo, or apt-get fails), it
# stops with the one command to run.
#
# To add a prerequisite, add its Debian package to PACKAGES, with what needs it.
set -euo pipefail

PACKAGES=(
  g++ cmake make   # the build
  libgtest-dev     # the unit tests
  libasound2-dev   # the sound player (its headers) and its tests
  libncurses-dev   # the terminfo look-up of terminals without cursor addressing, and its tests
  tmux procps      # the end-to-end tests on a terminal
  faketime         # the end-to-end tests' dates
  bsdutils         # script: the bytes a report writes on a terminal (end-to-end tests)
  tzdata           # the zone files that the local date is read from, and their tests
  cups cups-client # the listing's tests: a print queue and lp
  printer-driver-cups-pdf poppler-utils python3  # the PDF queue's test: its pages and their layout
  man-db           # the installation test reads the manual pages
  libical-dev      # tolvenar-ical, the calendar exchange, and its tests
  libicu-dev       # tolvenar-ical: names code page 437 cannot hold spelled in Latin letters
  calcurse khal    # tolvenar-ical's round trips through the calendar programs people use
  python3-icalendar # tolvenar-ical's exports checked by another iCalendar reader (/usr/bin/python3)
  radicale vdirsyncer  # the sync test of export --dir: a CalDAV server and the sync engine
  clang            # the fuzz targets
  build-essential debhelper dpkg-dev pkgconf lintian  # the package test: building and checking the .deb
  bash-completion zsh  # the completion tests: bash-completion loads the completions; zsh runs its own
  systemd          # systemd-analyze verify on the sync timer's units
  clang-format     # the layout check (scripts/check-format.sh)
)

if ! command -v dpkg-query > /dev/null; then
  echo "Not a Debian system: make sure these (or your system's equivalents) are installed:" >&2
  echo "  ${PACKAGES[*]}" >&2
  exit 0
fi

missing=()
for package in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2> /dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ "${#missing[@]}" -eq 0 ] && exit 0

install_line="sudo apt-get install -y ${missing[*]}"
cannot_install() {
  echo "The test prerequisites cannot be installed here. Run:" >&2
  echo "  $install_line" >&2
  exit 1
}

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo > /dev/null || cannot_install
  as_root=(sudo)
fi

echo "Installing the test prerequisites: ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq || true
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${missing[@]}" || cannot_install
