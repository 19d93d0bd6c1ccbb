// Times several commands in one interleaved run and prints their medians.
//
//   interleave [--pty] RUNS WARMUP COMMANDS TIMES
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
// With --pty every run gets a fresh 80x25 pseudo-terminal instead, as a login
// gets one: the command starts a session of its own with the terminal's slave
// side as its controlling terminal and its standard input, output and error,
// in the slave's initial modes (line editing, echo, output processing on).
// The terminal is made before the clock starts. What the command writes is
// read as it comes by a thread of this runner that runs on another core than
// the timed one, as a terminal emulator would: a terminal holds only some
// 19 KB unread, less than cat of the data file writes, and reading on the
// timed core would take time from the command.
//
// Prints one line per command, "name<TAB>median_ms<TAB>mean_ms<TAB>min_ms<TAB>
// cpu_median_ms" (cpu: the user and system time of the run itself), and writes
// every run to TIMES as "name<TAB>wall_ns<TAB>cpu_ns". (The peak memory that
// wait4 reports is no use here: a child started by posix_spawn shares this
// process's memory until it executes its program, so this process's own peak
// is the least any run can show.)
#define _GNU_SOURCE
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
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

/// A fresh pseudo-terminal of 80 columns and 25 rows: its master side, and
/// the path of its slave side in slave.
static int OpenTerminal(char* slave, size_t size) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
      ptsname_r(master, slave, size) != 0) {
    Fail("cannot open a pseudo-terminal");
  }
  const struct winsize size_80x25 = {.ws_row = 25, .ws_col = 80};
  if (ioctl(master, TIOCSWINSZ, &size_80x25) != 0) Fail("cannot set the terminal's size");
  return master;
}

/// The reader of the runs' terminals: a thread on another core, told through
/// a pipe which terminal to read ("+" and its master) and when the run has
/// ended ("-"); it then reads what is left and answers on a second pipe.
struct Reader {
  int orders[2];
  int done[2];
};

/// Reads the terminal of the run under way, as it comes.
static void* ReadTerminals(void* arg) {
  struct Reader* reader = arg;
  int master = -1;
  char buffer[65536];
  for (;;) {
    struct pollfd fds[2] = {{reader->orders[0], POLLIN, 0}, {master, POLLIN, 0}};
    if (poll(fds, master < 0 ? 1 : 2, -1) < 0) continue;
    if (master >= 0 && (fds[1].revents & POLLIN)) {
      while (read(master, buffer, sizeof buffer) > 0) {
      }
    }
    if (fds[0].revents & POLLIN) {
      char order;
      if (read(reader->orders[0], &order, 1) != 1) return NULL;
      if (order == '+') {
        if (read(reader->orders[0], &master, sizeof master) != sizeof master) return NULL;
      } else {
        while (master >= 0 && read(master, buffer, sizeof buffer) > 0) {
        }
        master = -1;
        if (write(reader->done[1], "", 1) != 1) return NULL;
      }
    }
  }
}

/// Sends the reader an order.
static void Order(struct Reader* reader, const void* order, size_t size) {
  if (write(reader->orders[1], order, size) != (ssize_t)size) Fail("the terminal's reader is gone");
}

int main(int argc, char** argv) {
  const int pty = argc > 1 && strcmp(argv[1], "--pty") == 0;
  argc -= pty;
  argv += pty;
  if (argc != 5) Fail("usage: interleave [--pty] RUNS WARMUP COMMANDS TIMES");
  const int runs = atoi(argv[1]), warmup = atoi(argv[2]);
  if (runs <= 0 || warmup < 0) Fail("bad run counts");
  ReadSpec(argv[3], runs);
  if (command_count == 0) Fail("no commands");

  const int devnull = open("/dev/null", O_RDWR);
  if (devnull < 0) Fail("cannot open /dev/null");
  posix_spawn_file_actions_t null_actions;
  posix_spawn_file_actions_init(&null_actions);
  posix_spawn_file_actions_adddup2(&null_actions, devnull, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&null_actions, devnull, STDOUT_FILENO);
  // The terminal's reader runs on any core but the timed one (on the same one
  // where there is no other).
  struct Reader reader;
  if (pty) {
    cpu_set_t timed, others;
    CPU_ZERO(&others);
    sched_getaffinity(0, sizeof timed, &timed);
    for (int core = 0; core < CPU_SETSIZE && core < sysconf(_SC_NPROCESSORS_ONLN); ++core) {
      if (!CPU_ISSET(core, &timed)) CPU_SET(core, &others);
    }
    if (CPU_COUNT(&others) == 0) others = timed;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setaffinity_np(&attr, sizeof others, &others);
    pthread_t thread;
    if (pipe2(reader.orders, O_CLOEXEC) != 0 || pipe2(reader.done, O_CLOEXEC) != 0 ||
        pthread_create(&thread, &attr, ReadTerminals, &reader) != 0) {
      Fail("cannot start the terminal's reader");
    }
    pthread_attr_destroy(&attr);
  }
  // On a terminal: a session of its own, whose first terminal opened becomes
  // its controlling terminal.
  posix_spawnattr_t session;
  posix_spawnattr_init(&session);
  posix_spawnattr_setflags(&session, POSIX_SPAWN_SETSID);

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
      posix_spawn_file_actions_t* actions = &null_actions;
      posix_spawn_file_actions_t terminal_actions;
      int master = -1, slave_fd = -1;
      if (pty) {
        char slave[64];
        master = OpenTerminal(slave, sizeof slave);
        // Held open here too, so that the master never reads as hung up.
        slave_fd = open(slave, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_fd < 0) Fail("cannot open a pseudo-terminal");
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        posix_spawn_file_actions_init(&terminal_actions);
        posix_spawn_file_actions_addopen(&terminal_actions, STDIN_FILENO, slave, O_RDWR, 0);
        posix_spawn_file_actions_adddup2(&terminal_actions, STDIN_FILENO, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&terminal_actions, STDIN_FILENO, STDERR_FILENO);
        actions = &terminal_actions;
        char start_reading[1 + sizeof master] = {'+'};
        memcpy(start_reading + 1, &master, sizeof master);
        Order(&reader, start_reading, sizeof start_reading);
      }
      pid_t pid;
      int status;
      struct rusage usage;
      const long long start = Now();
      if (posix_spawn(&pid, copy->argv[0], actions, pty ? &session : NULL, copy->argv, environ) !=
          0) {
        Fail("cannot start a command");
      }
      if (wait4(pid, &status, 0, &usage) != pid) Fail("wait4 failed");
      const long long end = Now();
      if (pty) {
        char done;
        Order(&reader, "-", 1);
        if (read(reader.done[0], &done, 1) != 1) Fail("the terminal's reader is gone");
        close(slave_fd);
        close(master);
        posix_spawn_file_actions_destroy(&terminal_actions);
      }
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
