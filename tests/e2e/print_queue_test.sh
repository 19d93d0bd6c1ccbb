#!/usr/bin/env bash
# The printed listing through a real print queue that makes PDF files
# (cups-pdf), on a scheduler of the test's own: the number of pages, every
# page's first line at the top of its page, the headings and rules on every
# page, and the job's title. Skipped where CUPS, cups-pdf or the PDF tools
# are missing or the scheduler cannot be started.
source "$(dirname "$0")/e2e_lib.sh"

skip() {
  echo "SKIP: the cups-pdf queue test ($1)"
  e2e_done
}
cups_skip() { skip "$@"; }
PPD=/usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd
command -v unshare > /dev/null && command -v mount > /dev/null ||
  skip "unshare or mount is not installed (Debian packages util-linux, mount)"
[ -x "$CUPS_SYSTEM_BIN/backend/cups-pdf" ] && [ -f "$PPD" ] ||
  skip "cups-pdf is not installed (Debian package printer-driver-cups-pdf)"
for program in pdfinfo pdftotext; do
  command -v "$program" > /dev/null || skip "$program is not installed (Debian package poppler-utils)"
done
[ -x /usr/bin/python3 ] || skip "no /usr/bin/python3 to read the pages' layout"

# A scheduler of the test's own (e2e_lib.sh) with the cups-pdf backend.
# cups-pdf reads its settings from one fixed file, /etc/cups/cups-pdf.conf:
# the scheduler runs in a mount namespace of its own in which the test's
# settings are mounted over that file, so the system's file is never changed
# and cups-pdf writes only into the test's folders.
cups=$E2E_TMP/cups
# The filters run as the scheduler's unprivileged user, who must reach them.
chmod 755 "$E2E_TMP"
private_cups_prepare "$cups"
mkdir -p "$cups"/{pdf,pdf-spool,pdf-log}
ln -s "$CUPS_SYSTEM_BIN/backend/cups-pdf" "$cups/bin/backend/cups-pdf"
cat > "$cups/cups-pdf.conf" << CONF
Out $cups/pdf
AnonDirName $cups/pdf
Spool $cups/pdf-spool
Log $cups/pdf-log
Grp root
CONF
# The mount namespace is tried first, so that a machine that refuses it skips
# with that reason.
unshare --mount --propagation private true 2> /dev/null ||
  skip "no mount namespace can be made here (unshare --mount)"
# Execs the scheduler's command line in a mount namespace with the test's
# cups-pdf settings in place.
in_namespace() {
  exec unshare --mount --propagation private sh -c \
    'mount --bind "$0" /etc/cups/cups-pdf.conf && exec "$@"' "$cups/cups-pdf.conf" "$@"
}
private_cups_start "$cups" in_namespace
"$LPADMIN" -p tolvenar_pdf -E -v cups-pdf:/ -P "$PPD" 2> /dev/null ||
  fail "lpadmin could not create the cups-pdf queue"

# events_dir NAME COUNT: a directory whose data file holds COUNT events.
events_dir() {
  local dir i
  dir=$(new_dir "$1")
  for ((i = 1; i <= $2; i++)); do printf '%d,"Event %d","Person %d"\r\n' $((i % 366 + 1)) "$i" "$i"; done \
    > "$dir/TOLVENAR.DAT"
  echo "$dir"
}

# The layout of a listing's PDF, from the words and their boxes that pdftotext
# finds. The text filter's font carries no usable character map (the words
# come out as other characters, one for each letter of the job), so the
# headings are checked by the places of their words and by the rule's pattern,
# and every page's heading by its likeness to the first page's.
cat > "$E2E_TMP/check_layout.py" <<'EOF'
import re, sys, xml.etree.ElementTree as ET

count, path = int(sys.argv[1]), sys.argv[2]
ns = {"h": "http://www.w3.org/1999/xhtml"}
pages = []  # per page, its lines from the top: (y, [(x_min, x_max, glyphs)])
for page in ET.parse(path).getroot().iterfind(".//h:page", ns):
    lines = {}
    for word in page.iterfind("h:word", ns):
        y = round(float(word.get("yMin")), 1)
        lines.setdefault(y, []).append((float(word.get("xMin")), float(word.get("xMax")), word.text))
    pages.append([(y, sorted(lines[y])) for y in sorted(lines)])

problems = []
def check(ok, problem):
    if not ok:
        problems.append(problem)

full_pages = count // 50
check(len(pages) == full_pages + 1, f"{len(pages)} pages, expected {full_pages + 1}")
if pages and len(pages[0]) >= 3 and len(pages[0][2][1]) == 1:
    left, right, rule = pages[0][2][1][0]
    # The rule: a double line 77 columns long, crossed in columns 7 and 45.
    check(re.fullmatch(r"(.)\1{5}(.)\1{37}\2\1{32}", rule),
          f"page 1: the rule is not 6 lines, a crossing, 37, a crossing, 32: {rule}")
    width = (right - left) / 77
else:
    problems.append("page 1 has no rule as its third line")
    pages = []

def columns(words):
    """The 1-based column of each word's first glyph."""
    return [round((x_min - left) / width) + 1 for x_min, _, _ in words]

def glyphs(words):
    return [text for _, _, text in words]

for number, lines in enumerate(pages, start=1):
    records = 50 if number <= full_pages else count - 50 * full_pages
    if len(lines) != 3 + records:
        problems.append(f"page {number}: {len(lines)} lines, expected 3 of heading and {records} records")
        continue
    check(abs(lines[0][0] - pages[0][0][0]) < 0.5,
          f"page {number}: its first line at y={lines[0][0]}, page 1's at y={pages[0][0][0]}")
    for row, name in ((1, "column titles"), (2, "rule")):
        check(glyphs(lines[row][1]) == glyphs(pages[0][row][1]),
              f"page {number}: the {name} differ from page 1's")
    page_line = lines[0][1]
    check(len(page_line) == 2 and columns(page_line)[1] == 9
          and len(page_line[1][2]) == len(str(number)),
          f"page {number}: the page-number line is {glyphs(page_line)} at columns {columns(page_line)}")
    # The vertical line in columns 7 and 45, in the column titles and in every record.
    bar = lines[1][1][1][2] if len(lines[1][1]) > 1 else None
    for y, words in [lines[1]] + lines[3:]:
        bars = [column for column, text in zip(columns(words), glyphs(words)) if text == bar]
        check(bars == [7, 45] and columns(words)[0] == 1,
              f"page {number}, y={y}: words {glyphs(words)} at columns {columns(words)}")
    for y, words in lines[3:]:
        check(len(words[0][2]) == 5, f"page {number}, y={y}: the date is not five characters")
for problem in problems[:20]:
    print(problem)
sys.exit(1 if problems else 0)
EOF

# print_case COUNT PAGES: prints a listing of COUNT events on the queue and
# checks the PDF that cups-pdf made of it.
print_case() {
  local count=$1 pages=$2 dir pdf i
  dir=$(events_dir "events_$count" "$count")
  rm -f "$cups"/pdf/*.pdf
  (cd "$dir" && printf '\n' | LPDEST=tolvenar_pdf timeout 20 "$TOLVENAR_BIN" p > /dev/null)
  expect_eq "$count events: status" 0 "$?"
  # The job is done when the queue is empty and the PDF is there.
  for ((i = 0; i < 600; i++)); do
    pdf=$(ls "$cups"/pdf/*.pdf 2> /dev/null | head -n 1)
    [ -n "$pdf" ] && [ -z "$(lpstat -o tolvenar_pdf 2> /dev/null)" ] && break
    sleep 0.05
  done
  if [ -z "$pdf" ]; then
    fail "$count events: no PDF was made"
    tail -20 "$cups/log/error_log" >&2
    return
  fi
  expect_eq "$count events: pages" "$pages" "$(pdfinfo "$pdf" | sed -n 's/^Pages: *//p')"
  expect_eq "$count events: the job's title" "(TOLVENAR.DAT)" \
    "$(pdfinfo "$pdf" | sed -n 's/^Title: *//p')"
  pdftotext -bbox "$pdf" "$dir/layout.html"
  /usr/bin/python3 "$E2E_TMP/check_layout.py" "$count" "$dir/layout.html" >&2 ||
    fail "$count events: the pages' layout"
}

print_case 4 1
print_case 50 2
print_case 51 2
print_case 101 3

e2e_done
