// Times several commands in one interleaved run and prints their medians.
//
//   interleave RUNS WARMUP COMMANDS TIMES
//
// COMMANDS holds one command per line: its name, the directory to run it in and
// its arguments, separated by tabs. Lines of the same name are copies of one
// command (copies of a program, say, so that how each file happens to lie in
// the page cache averages out), used in turn from round to round.
//
// Every round runs each command once, in an order shuffled anew each round,
// so that a change of the machine's load during the run falls on all commands
// alike (hyperfine runs all runs of one command before the next one's). A run
// is timed from just before posix_spawn to the end of wait4, with argument and
// environment vectors made beforehand: the clock sees only the start, the run
// and the reaping of the process. posix_spawn clones without copying this
// process, so that part is small and the same for every command (an
// interpreter's own work around each start adds a tenth of a millisecond to
// every run and pulls every ratio towards 1). Standard input and output are
// /dev/null.
//
// Prints one line per command, "name<TAB>median_ms<TAB>mean_ms<TAB>min_ms<TAB>
// cpu_median_ms" (cpu: the user and system time of the run itself), and writes
// every run to TIMES as "name<TAB>wall_ns<TAB>cpu_ns".
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { kMaxCommands = 64, kMaxCopies = 16, kMaxArgs = 64 };

struct Copy {
  char* cwd;
  char* argv[kMaxArgs + 1];
};

struct Command {
  char* name;
  struct Copy copies[kMaxCopies];
  int copy_count;
  long long* wall_ns;
  long long* cpu_ns;
};

static struct Command commands[kMaxCommands];
static int command_count;

static long long Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

static int Compare(const void* a, const void* b) {
  const long long x = *(const long long*)a, y = *(const long long*)b;
  return (x > y) - (x < y);
}

static long long Median(long long* values, int count) {
  qsort(values, (size_t)count, sizeof *values, Compare);
  return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

static void Fail(const char* what) {
  fprintf(stderr, "interleave: %s\n", what);
  exit(2);
}

/// Reads the command list: one line per copy of a command.
static void ReadSpec(const char* path, int runs) {
  FILE* list = fopen(path, "r");
  if (!list) Fail("cannot open the command list");
  char* line = NULL;
  size_t size = 0;
  while (getline(&line, &size, list) > 0) {
    line[strcspn(line, "\n")] = '\0';
    char* fields[kMaxArgs + 2];
    int field_count = 0;
    for (char* field = strtok(line, "\t"); field && field_count < kMaxArgs + 2;
         field = strtok(NULL, "\t")) {
      fields[field_count++] = strdup(field);
    }
    if (field_count < 3) Fail("a command line needs a name, a directory and a command");
    struct Command* command = NULL;
    for (int i = 0; i < command_count; ++i) {
      if (strcmp(commands[i].name, fields[0]) == 0) command = &commands[i];
    }
    if (!command) {
      if (command_count == kMaxCommands) Fail("too many commands");
      command = &commands[command_count++];
      command->name = fields[0];
      command->wall_ns = calloc((size_t)runs, sizeof(long long));
      command->cpu_ns = calloc((size_t)runs, sizeof(long long));
      if (!command->wall_ns || !command->cpu_ns) Fail("out of memory");
    }
    if (command->copy_count == kMaxCopies) Fail("too many copies");
    struct Copy* copy = &command->copies[command->copy_count++];
    copy->cwd = fields[1];
    for (int i = 2; i < field_count; ++i) copy->argv[i - 2] = fields[i];
    copy->argv[field_count - 2] = NULL;
  }
  free(line);
  fclose(list);
}

int main(int argc, char** argv) {
  if (argc != 5) Fail("usage: interleave RUNS WARMUP COMMANDS TIMES");
  const int runs = atoi(argv[1]), warmup = atoi(argv[2]);
  if (runs <= 0 || warmup < 0) Fail("bad run counts");
  ReadSpec(argv[3], runs);
  if (command_count == 0) Fail("no commands");

  const int devnull = open("/dev/null", O_RDWR);
  if (devnull < 0) Fail("cannot open /dev/null");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, devnull, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, devnull, STDOUT_FILENO);

  int order[kMaxCommands];
  for (int i = 0; i < command_count; ++i) order[i] = i;
  srandom(1);
  for (int round = 0; round < warmup + runs; ++round) {
    for (int i = command_count - 1; i > 0; --i) {
      const int j = (int)(random() % (i + 1));
      const int swap = order[i];
      order[i] = order[j];
      order[j] = swap;
    }
    for (int k = 0; k < command_count; ++k) {
      struct Command* command = &commands[order[k]];
      struct Copy* copy = &command->copies[round % command->copy_count];
      if (chdir(copy->cwd) != 0) Fail("cannot enter a command's directory");
      pid_t pid;
      int status;
      struct rusage usage;
      const long long start = Now();
      if (posix_spawn(&pid, copy->argv[0], &actions, NULL, copy->argv, environ) != 0) {
        Fail("cannot start a command");
      }
      if (wait4(pid, &status, 0, &usage) != pid) Fail("wait4 failed");
      const long long end = Now();
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "interleave: %s failed\n", command->name);
        exit(1);
      }
      if (round >= warmup) {
        command->wall_ns[round - warmup] = end - start;
        command->cpu_ns[round - warmup] =
            (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000000LL +
            (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1000LL;
      }
    }
  }

  FILE* times = fopen(argv[4], "w");
  if (!times) Fail("cannot write the times");
  for (int c = 0; c < command_count; ++c) {
    for (int r = 0; r < runs; ++r) {
      fprintf(times, "%s\t%lld\t%lld\n", commands[c].name, commands[c].wall_ns[r],
              commands[c].cpu_ns[r]);
    }
  }
  fclose(times);

  for (int c = 0; c < command_count; ++c) {
    struct Command* command = &commands[c];
    long long sum = 0, least = command->wall_ns[0];
    for (int r = 0; r < runs; ++r) {
      sum += command->wall_ns[r];
      if (command->wall_ns[r] < least) least = command->wall_ns[r];
    }
    printf("%s\t%.4f\t%.4f\t%.4f\t%.4f\n", command->name, Median(command->wall_ns, runs) / 1e6,
           (double)sum / runs / 1e6, least / 1e6, Median(command->cpu_ns, runs) / 1e6);
  }
  return 0;
}
