/* The reference for round trips: a bare UDP echo on 127.0.0.1. Prints its
   port, then answers every datagram with its own bytes. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

int main(void) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(s, (struct sockaddr*) &address, sizeof address) != 0 ||
        getsockname(s, (struct sockaddr*) &address, &length) != 0)
        return 1;
    printf("%d\n", ntohs(address.sin_port));
    fflush(stdout);
    char buffer[65536];
    for (;;) {
        struct sockaddr_in from;
        socklen_t from_length = sizeof from;
        ssize_t n = recvfrom(s, buffer, sizeof buffer, 0, (struct sockaddr*) &from, &from_length);
        if (n >= 0) sendto(s, buffer, (size_t) n, 0, (struct sockaddr*) &from, from_length);
    }
}
