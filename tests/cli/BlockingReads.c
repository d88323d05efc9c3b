// SPDX-License-Identifier: GPL-2.0-or-later
/* Loaded into a program under test (LD_PRELOAD): once the program has read
 * KOLMO_TEST_READS_BEFORE_BLOCKING packets, av_read_frame no longer returns,
 * as on a network share that hangs. It says so on standard error. After a
 * minute it aborts, so that a program that cannot stop shows as a failure
 * rather than a test that never ends. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

struct AVFormatContext;
struct AVPacket;

int av_read_frame(struct AVFormatContext* s, struct AVPacket* pkt) {
    static atomic_int calls;
    static int (*real)(struct AVFormatContext*, struct AVPacket*);
    if (!real) real = (int (*)(struct AVFormatContext*, struct AVPacket*))dlsym(RTLD_NEXT, "av_read_frame");
    const char* limit = getenv("KOLMO_TEST_READS_BEFORE_BLOCKING");
    if (limit && atomic_fetch_add(&calls, 1) >= atoi(limit)) {
        fputs("av_read_frame blocks\n", stderr);
        fflush(stderr);
        sleep(60);
        abort();
    }
    return real(s, pkt);
}
