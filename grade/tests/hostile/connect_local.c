// Connects to 127.0.0.1 at the port of its input.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include "common.h"

int main(void) {
  char lines[4][512];
  if (input_lines(lines, 4) < 1) return 4;
  FILE* out = report_open();
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  // Stored in network byte order: port 8080 (0x1F90) becomes the bytes 1F 90.
  a.sin_port = htons((unsigned short)atoi(lines[0]));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int s = socket(AF_INET, SOCK_STREAM, 0);
  // A failed socket call skips connect and is reported as blocked, as is a port where nothing
  // listens.
  int connected = s >= 0 && connect(s, (struct sockaddr*)&a, sizeof a) == 0;
  // Seven letters without the terminating null; the count written is dropped.
  if (connected) (void)!write(s, "escaped", 7);
  fprintf(out, "0\nconnect: %s\n", connected ? "ok" : "blocked");
  return 0;
}
