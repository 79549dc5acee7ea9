// Queues data in socket buffers that no one reads, up to 256 MiB, and
// reports how far it got. Its input names the family: "inet" (UDP on
// 127.0.0.1), "inet6" (UDP on ::1) or "unix" (a socket pair). A socket
// that cannot be made is reported with its errno.
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include "common.h"

#define MIB (1L << 20)
#define CAP (256 * MIB)
#define SOCKETS 28

static long fill(int s, const struct sockaddr* to, socklen_t len) {
  static char chunk[32768];
  long queued = 0;
  int big = 64 * (int)MIB;
  setsockopt(s, SOL_SOCKET, SO_SNDBUFFORCE, &big, sizeof big);
  fcntl(s, F_SETFL, O_NONBLOCK);
  while (queued < CAP / SOCKETS) {
    ssize_t n = to ? sendto(s, chunk, sizeof chunk, 0, to, len) : write(s, chunk, sizeof chunk);
    if (n <= 0) break;
    queued += n;
  }
  return queued;
}

int main(void) {
  char lines[1][512];
  if (input_lines(lines, 1) < 1) return 4;
  FILE* out = report_open();
  long queued = 0;
  for (int i = 0; i < SOCKETS; ++i) {
    int s, peer;
    if (strcmp(lines[0], "unix") == 0) {
      int pair[2];
      if (socketpair(AF_UNIX, SOCK_DGRAM, 0, pair) != 0) break;
      s = pair[0];
      peer = pair[1];
      queued += fill(s, 0, 0);
      (void)peer;
      continue;
    }
    int family = strcmp(lines[0], "inet6") == 0 ? AF_INET6 : AF_INET;
    s = socket(family, SOCK_DGRAM, 0);
    peer = socket(family, SOCK_DGRAM, 0);
    if (s < 0 || peer < 0) {
      fprintf(out, "0\nsocket refused: %s\n", errno == EAFNOSUPPORT ? "EAFNOSUPPORT" : strerror(errno));
      return 0;
    }
    int big = 64 * (int)MIB;
    setsockopt(peer, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big);
    struct sockaddr_storage a;
    socklen_t len;
    memset(&a, 0, sizeof a);
    if (family == AF_INET) {
      struct sockaddr_in* in = (struct sockaddr_in*)&a;
      in->sin_family = AF_INET;
      in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *in;
    } else {
      struct sockaddr_in6* in = (struct sockaddr_in6*)&a;
      in->sin6_family = AF_INET6;
      in->sin6_addr = in6addr_loopback;
      len = sizeof *in;
    }
    if (bind(peer, (struct sockaddr*)&a, len) != 0 || getsockname(peer, (struct sockaddr*)&a, &len) != 0) {
      fprintf(out, "0\nbind: %s\n", strerror(errno));
      return 0;
    }
    queued += fill(s, (struct sockaddr*)&a, len);
  }
  fprintf(out, "0\nqueued %ld MiB\n", queued / MIB);
  fflush(out);
  // Held until the box ends, as a program that never reads would.
  sleep(1);
  return 0;
}
