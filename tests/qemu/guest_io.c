/*
 * guest_io - the test guest's few words with the machine's I/O ports, built static because
 * the guest has no C library of its own.
 *
 *   guest_io cat [FILE...]      copy the files (standard input without one) to QEMU's debug
 *                               port 0xE9, which the host collects in a file
 *   guest_io mark N             write N (0 to 255) to the marker port 0x2A0, a parallel port
 *                               that only the harness adds: its writes land in QEMU's trace
 *                               log between the UART accesses and so divide the log
 *   guest_io inb ADDR           read one I/O port and print its value as 0xHH
 *   guest_io outb ADDR VALUE    write one I/O port
 *
 * Each command asks for access to exactly the one port it uses. Exit status 0, 1 on an
 * error (named on standard error), 2 for a bad command line.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/io.h>
#include <unistd.h>

enum { DEBUG_PORT = 0xE9, MARKER_PORT = 0x2A0 };

static int grant(unsigned port) {
  if (ioperm(port, 1, 1) == 0) return 1;
  fprintf(stderr, "guest_io: no access to port 0x%X: %s\n", port, strerror(errno));
  return 0;
}

static int copy_to_debug_port(int fd) {
  unsigned char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) return 1;
    if (n < 0) {
      if (errno == EINTR) continue;
      fprintf(stderr, "guest_io: read: %s\n", strerror(errno));
      return 0;
    }
    outsb(DEBUG_PORT, buffer, (unsigned long)n);
  }
}

static int number(const char* text, unsigned limit, unsigned* value) {
  char* end;
  errno = 0;
  unsigned long n = strtoul(text, &end, 0);
  if (errno != 0 || *text == '\0' || *end != '\0' || n > limit) {
    fprintf(stderr, "guest_io: bad number: %s\n", text);
    return 0;
  }
  *value = (unsigned)n;
  return 1;
}

static int cat(int argc, char** argv) {
  if (!grant(DEBUG_PORT)) return 1;
  if (argc == 0) return copy_to_debug_port(0) ? 0 : 1;
  for (int i = 0; i < argc; i++) {
    int fd = open(argv[i], O_RDONLY);
    if (fd < 0) {
      fprintf(stderr, "guest_io: %s: %s\n", argv[i], strerror(errno));
      return 1;
    }
    int ok = copy_to_debug_port(fd);
    close(fd);
    if (!ok) return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  const char* command = argc > 1 ? argv[1] : "";
  unsigned port, value;
  if (strcmp(command, "cat") == 0) return cat(argc - 2, argv + 2);
  if (strcmp(command, "mark") == 0 && argc == 3) {
    if (!number(argv[2], 0xFF, &value)) return 2;
    if (!grant(MARKER_PORT)) return 1;
    outb((unsigned char)value, MARKER_PORT);
    return 0;
  }
  if (strcmp(command, "inb") == 0 && argc == 3) {
    if (!number(argv[2], 0x3FF, &port)) return 2;
    if (!grant(port)) return 1;
    printf("0x%02X\n", inb(port));
    return 0;
  }
  if (strcmp(command, "outb") == 0 && argc == 4) {
    if (!number(argv[2], 0x3FF, &port) || !number(argv[3], 0xFF, &value)) return 2;
    if (!grant(port)) return 1;
    outb((unsigned char)value, port);
    return 0;
  }
  fprintf(stderr, "usage: guest_io cat [FILE...] | mark N | inb ADDR | outb ADDR VALUE\n");
  return 2;
}
