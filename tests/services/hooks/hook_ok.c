// SPDX-License-Identifier: GPL-2.0-or-later
/* A frame hook that inverts the first plane and counts its calls. */
#include <stdint.h>
#include <stdlib.h>

// Built as a loadable module, this hook allocates a zeroed context in Configure, inverts plane 0
// and counts calls in Process, and frees the context in Release. The global counter released
// outlives each context, so a test can still read it afterwards.
typedef struct {
    uint8_t* data[4];
    int linesize[4];
} HookPicture;

typedef struct {
    int calls;
    int argc;
} Context;

int Configure(void** ctx, int argc, char* argv[]) {
    (void)argv;
    Context* c = calloc(1, sizeof *c);
    if (!c) return -1;
    c->argc = argc;
    *ctx = c;
    return 0;
}

void Process(void* ctx, HookPicture* picture, int pixelFormat, int width, int height,
             int64_t pts) {
    (void)pixelFormat;
    (void)pts;
    Context* c = ctx;
    c->calls++;
    // Rows are linesize[0] bytes apart, so padding beyond width is left as it was.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture->data[0][y * picture->linesize[0] + x] ^= 0xff;
}

int released;

void Release(void* ctx) {
    released++;
    free(ctx);
}
