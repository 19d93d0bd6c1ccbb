/* Times libical's parser over a calendar whose SUMMARY is one line of the
 * given length (or the same text folded at 75 bytes): libical_line LENGTH
 * [folded]. Prints the seconds of the parse alone, the best of three. */
#include <libical/ical.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const size_t length = strtoul(argv[1], NULL, 10);
  const int folded = argc > 2;
  const char* head =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\nBEGIN:VEVENT\r\nUID:a\r\n"
      "DTSTART;VALUE=DATE:20000101\r\nSUMMARY:";
  const char* tail = "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  char* text = malloc(length * 2 + 1000);
  if (text == NULL) return 1;
  strcpy(text, head);
  size_t at = strlen(text);
  for (size_t i = 0; i < length; ++i) {
    if (folded && i % 74 == 73) {
      memcpy(text + at, "\r\n ", 3);
      at += 3;
    }
    text[at++] = 'a';
  }
  strcpy(text + at, tail);
  double best = 1e9;
  for (int round = 0; round < 3; ++round) {
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    icalcomponent* calendar = icalparser_parse_string(text);
    clock_gettime(CLOCK_MONOTONIC, &end);
    if (calendar == NULL) return 1;
    icalcomponent_free(calendar);
    const double seconds =
        (double)(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
    if (seconds < best) best = seconds;
  }
  printf("%.6f\n", best);
  free(text);
  return 0;
}
