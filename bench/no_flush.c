/* Preloaded by bench/sync_vs_baselines.py: the file system's flushes return
 * at once, so that a program that makes its data durable can be timed beside
 * one that does not, for the rest of their work. */
#include <unistd.h>

int fsync(int fd) {
  (void)fd;
  return 0;
}

int fdatasync(int fd) {
  (void)fd;
  return 0;
}

int syncfs(int fd) {
  (void)fd;
  return 0;
}
