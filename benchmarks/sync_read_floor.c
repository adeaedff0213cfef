/* The least a client can do for a Dynamixel 2.0 sync read of present_position
 * (address 132, 4 bytes) on a pseudo-terminal: what kestrix is measured
 * against. No library, no allocation in the loop, no Python.
 *
 *   sync_read_floor PORT SERVOS CALLS MODE
 *
 * Servos 1 to SERVOS are asked, CALLS times after 50 warm-up calls. MODE is
 * how the statuses are taken in:
 *   header  each status as a 7-byte header, then the rest it announces (two
 *           waits and two reads per status: 3 + 4N system calls in all);
 *   bulk    after each wait, one read of everything that has arrived, and the
 *           statuses parsed out of the buffer (as few reads as the tty allows).
 * Either way every status is checked as kestrix checks it (header, CRC, id,
 * status instruction) and its four bytes are taken; a status of any other
 * length (a stuffed one) stops the program. Each call first asks for
 * waiting input (FIONREAD) and waits for the port to be writable, as kestrix
 * does.
 *
 * Prints one line: user and system CPU µs per call, wall µs per call, the
 * system calls per call that this program made (counted as it makes them), and
 * the sum of the positions read, so that no work can be left out.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#define ROOM 4096
#define STATUS_SIZE 15 /* 11 bytes of frame, 4 of position */

static uint16_t crc_table[256];
static long syscalls;

static void make_crc_table(void) {
  for (unsigned i = 0; i < 256; ++i) {
    unsigned reg = i << 8;
    for (int bit = 0; bit < 8; ++bit) reg = (reg & 0x8000) ? (reg << 1) ^ 0x8005 : reg << 1;
    crc_table[i] = (uint16_t)reg;
  }
}

static uint16_t crc16(const uint8_t* p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i)
    crc = (uint16_t)((crc << 8) ^ crc_table[((crc >> 8) ^ p[i]) & 0xFF]);
  return crc;
}

static void die(const char* what) {
  fprintf(stderr, "sync_read_floor: %s: %s\n", what, strerror(errno));
  exit(1);
}

/* One wait of at most a second; a silent bus is a failed run. */
static void wait_for(int fd, short events) {
  struct pollfd p = {fd, events, 0};
  struct timespec t = {1, 0};
  ++syscalls;
  int r = ppoll(&p, 1, &t, NULL);
  if (r <= 0) {
    if (r == 0) errno = ETIMEDOUT;
    die("ppoll");
  }
}

/* Reads at least `min` and at most `max` bytes, one wait before each read. */
static size_t take(int fd, uint8_t* buf, size_t min, size_t max) {
  size_t got = 0;
  while (got < min) {
    wait_for(fd, POLLIN);
    ++syscalls;
    ssize_t r = read(fd, buf + got, max - got);
    if (r > 0)
      got += (size_t)r;
    else if (r == 0 || (errno != EAGAIN && errno != EINTR))
      die("read");
  }
  return got;
}

/* Checks one status of `total` bytes at p, from `id`; returns its position. */
static int32_t check(const uint8_t* p, size_t total, uint8_t id) {
  if (p[0] != 0xFF || p[1] != 0xFF || p[2] != 0xFD || p[3] != 0x00 || total != STATUS_SIZE ||
      crc16(p, total - 2) != (uint16_t)(p[total - 2] | p[total - 1] << 8) || p[4] != id ||
      p[7] != 0x55) {
    errno = EPROTO;
    die("status");
  }
  return (int32_t)((uint32_t)p[9] | (uint32_t)p[10] << 8 | (uint32_t)p[11] << 16 |
                   (uint32_t)p[12] << 24);
}

static int servos;
static int bulk;
static uint8_t request[256];
static size_t request_size;
static uint8_t rx[ROOM];
static int32_t positions[200];

/* FF FF FD 00 FE len_l len_h 82 | 84 00 04 00 ids... | crc_l crc_h */
static void make_request(void) {
  const uint8_t head[] = {0xFF, 0xFF, 0xFD, 0x00, 0xFE, 0, 0, 0x82, 132, 0, 4, 0};
  size_t n = sizeof head;
  memcpy(request, head, n);
  for (int i = 1; i <= servos; ++i) request[n++] = (uint8_t)i;
  const size_t len = n - 7 + 2;
  request[5] = (uint8_t)(len & 0xFF);
  request[6] = (uint8_t)(len >> 8);
  const uint16_t crc = crc16(request, n);
  request[n++] = (uint8_t)(crc & 0xFF);
  request[n++] = (uint8_t)(crc >> 8);
  request_size = n;
}

static void too_long(void) {
  errno = EPROTO;
  die("length");
}

static void sync_read(int fd) {
  int waiting = 0;
  ++syscalls;
  if (ioctl(fd, FIONREAD, &waiting) != 0) die("FIONREAD");
  if (waiting != 0) {
    errno = EBUSY;
    die("stale input");
  }
  wait_for(fd, POLLOUT);
  ++syscalls;
  if (write(fd, request, request_size) != (ssize_t)request_size) die("write");
  if (bulk) {
    size_t have = 0, at = 0;
    for (int i = 0; i < servos; ++i) {
      if (have - at < 7) have += take(fd, rx + have, at + 7 - have, ROOM - have);
      const size_t total = 7 + (size_t)(rx[at + 5] | rx[at + 6] << 8);
      if (at + total > ROOM) too_long();
      if (have - at < total) have += take(fd, rx + have, at + total - have, ROOM - have);
      positions[i] = check(rx + at, total, (uint8_t)(i + 1));
      at += total;
    }
  } else {
    for (int i = 0; i < servos; ++i) {
      take(fd, rx, 7, 7);
      const size_t rest = (size_t)(rx[5] | rx[6] << 8);
      if (rest + 7 > ROOM) too_long();
      take(fd, rx + 7, rest, rest);
      positions[i] = check(rx, 7 + rest, (uint8_t)(i + 1));
    }
  }
}

static double seconds(struct timeval t) { return (double)t.tv_sec + (double)t.tv_usec * 1e-6; }

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: sync_read_floor PORT SERVOS CALLS header|bulk\n");
    return 2;
  }
  servos = atoi(argv[2]);
  const long calls = atol(argv[3]);
  bulk = strcmp(argv[4], "bulk") == 0;
  if (servos < 1 || servos > 200 || calls < 0 || (!bulk && strcmp(argv[4], "header") != 0)) {
    fprintf(stderr, "sync_read_floor: bad arguments\n");
    return 2;
  }
  make_crc_table();
  make_request();

  const int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) die("open");
  struct termios tio;
  if (tcgetattr(fd, &tio) != 0) die("tcgetattr");
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &tio) != 0) die("tcsetattr");

  for (int call = 0; call < 50; ++call) sync_read(fd);
  struct rusage before, after;
  struct timespec wall0, wall1;
  getrusage(RUSAGE_SELF, &before);
  clock_gettime(CLOCK_MONOTONIC, &wall0);
  syscalls = 0;
  int64_t sum = 0;
  for (long call = 0; call < calls; ++call) {
    sync_read(fd);
    for (int i = 0; i < servos; ++i) sum += positions[i];
  }
  clock_gettime(CLOCK_MONOTONIC, &wall1);
  getrusage(RUSAGE_SELF, &after);

  const double per = calls > 0 ? 1.0 / (double)calls : 0.0;
  const double wall =
      (double)(wall1.tv_sec - wall0.tv_sec) + (double)(wall1.tv_nsec - wall0.tv_nsec) * 1e-9;
  printf("%.3f %.3f %.3f %.3f %lld\n",
         (seconds(after.ru_utime) - seconds(before.ru_utime)) * per * 1e6,
         (seconds(after.ru_stime) - seconds(before.ru_stime)) * per * 1e6, wall * per * 1e6,
         (double)syscalls * per, (long long)sum);
  close(fd);
  return 0;
}
