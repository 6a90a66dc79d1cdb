/* Round trips timed the way Vim sees them: a client that sends a datagram
   to 127.0.0.1 and waits for the reply, from an unbound, unconnected
   socket kept open for the run (as the sender check asks). Usage:
     udp_roundtrip ROUNDS REPS PORT:PAYLOAD ...
   where PAYLOAD is "version" (the byte 2) or any other text, sent as it is.
   A round sends to the targets in turn, one round trip each, REPS times
   over, timing every round trip, and prints one line: the median
   microseconds of each target's round trips. A round trip's time depends
   on which one went before it, so the order of the turn shifts by one from
   round to round. Then one line per target
   shows its reply. A missing reply, or one that differs from the target's
   first, ends the run with status 2. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#define MAX_TARGETS 8
#define MAX_REPS 100000

struct target {
    int socket;
    struct sockaddr_in address;
    char payload[512];
    size_t length;
    char first_reply[512];
    ssize_t first_length;
};

static double now_seconds(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

static int compare_doubles(const void* a, const void* b) {
    double x = *(const double*) a, y = *(const double*) b;
    return (x > y) - (x < y);
}

static double median(double* values, int n) {
    qsort(values, (size_t) n, sizeof *values, compare_doubles);
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

static int open_target(struct target* t, const char* address_text) {
    char* colon = strchr(address_text, ':');
    if (colon == NULL) return -1;
    const char* payload = colon + 1;
    if (strcmp(payload, "version") == 0) {
        t->payload[0] = 2;
        t->length = 1;
    } else {
        t->length = strlen(payload);
        if (t->length >= sizeof t->payload) return -1;
        memcpy(t->payload, payload, t->length);
    }
    memset(&t->address, 0, sizeof t->address);
    t->address.sin_family = AF_INET;
    t->address.sin_port = htons((unsigned short) atoi(address_text));
    t->address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    t->socket = socket(AF_INET, SOCK_DGRAM, 0);
    t->first_length = -1;
    return t->socket < 0 ? -1 : 0;
}

/* One round trip; -1 when no reply came within 5 seconds. */
static int exchange(struct target* t) {
    char reply[512];
    if (sendto(t->socket, t->payload, t->length, 0, (const struct sockaddr*) &t->address,
               sizeof t->address) != (ssize_t) t->length)
        return -1;
    struct pollfd entry = {t->socket, POLLIN, 0};
    if (poll(&entry, 1, 5000) != 1) return -1;
    ssize_t n = recv(t->socket, reply, sizeof reply, 0);
    if (n < 0) return -1;
    if (t->first_length < 0) {
        memcpy(t->first_reply, reply, (size_t) n);
        t->first_length = n;
    }
    return n == t->first_length && memcmp(reply, t->first_reply, (size_t) n) == 0 ? 0 : -1;
}

int main(int argc, char** argv) {
    if (argc < 4 || argc - 3 > MAX_TARGETS) return 2;
    int rounds = atoi(argv[1]);
    int reps = atoi(argv[2]);
    int count = argc - 3;
    if (reps < 1 || reps > MAX_REPS) return 2;
    static struct target targets[MAX_TARGETS];
    static double seconds[MAX_TARGETS][MAX_REPS];
    for (int i = 0; i < count; ++i)
        if (open_target(&targets[i], argv[3 + i]) != 0) return 2;
    for (int round = 0; round < rounds; ++round) {
        for (int r = 0; r < reps; ++r)
            for (int k = 0; k < count; ++k) {
                int i = (k + round) % count;
                double start = now_seconds();
                if (exchange(&targets[i]) != 0) {
                    fprintf(stderr, "udp_roundtrip: %s got no reply or another one\n",
                            argv[3 + i]);
                    return 2;
                }
                seconds[i][r] = now_seconds() - start;
            }
        for (int i = 0; i < count; ++i)
            printf(i == 0 ? "%.3f" : " %.3f", median(seconds[i], reps) * 1e6);
        printf("\n");
    }
    for (int i = 0; i < count; ++i) {
        printf("reply %d: ", i);
        fwrite(targets[i].first_reply, 1, (size_t) targets[i].first_length, stdout);
        printf("\n");
    }
    return 0;
}
