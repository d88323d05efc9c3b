// SPDX-License-Identifier: GPL-2.0-or-later
/* Makes one encoder's teardown hang, as some encoders' teardowns do when
 * they wait for something that never comes, for tests of programs that
 * must give up on such a run and go on.
 *
 * Target: kolmo_test_block_teardown (a shared module built here).
 * Use: run the program under test with
 *     LD_PRELOAD=$<TARGET_FILE:kolmo_test_block_teardown>
 *     KOLMO_TEST_BLOCK_TEARDOWN=<encoder name, e.g. mpeg4>
 * Freeing (avcodec_free_context) or closing (avcodec_close) an encoder
 * context of that codec then never returns; it says so once on standard
 * error. Decoders, other encoders, and every context when the variable is
 * unset or empty go to the library's own functions. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <libavcodec/avcodec.h>

/* Whether the context is an encoder of the codec the variable names. */
static int blocked(const AVCodecContext* ctx) {
    const char* name = getenv("KOLMO_TEST_BLOCK_TEARDOWN");
    if (!name || !*name || !ctx || !ctx->codec) return 0;
    return av_codec_is_encoder(ctx->codec) && strcmp(ctx->codec->name, name) == 0;
}

static void blockForever(const char* call, const AVCodecContext* ctx) {
    fprintf(stderr, "%s of encoder %s blocks\n", call, ctx->codec->name);
    fflush(stderr);
    for (;;) pause();
}

static void (*realFree)(AVCodecContext**);
static int (*realClose)(AVCodecContext*);

/* Resolved once, when the module is loaded, before any thread can call them. */
__attribute__((constructor)) static void findRealFunctions(void) {
    realFree = (void (*)(AVCodecContext**))dlsym(RTLD_NEXT, "avcodec_free_context");
    realClose = (int (*)(AVCodecContext*))dlsym(RTLD_NEXT, "avcodec_close");
}

void avcodec_free_context(AVCodecContext** ctx) {
    if (ctx && blocked(*ctx)) blockForever("avcodec_free_context", *ctx);
    realFree(ctx);
}

int avcodec_close(AVCodecContext* ctx) {
    if (blocked(ctx)) blockForever("avcodec_close", ctx);
    return realClose(ctx);
}
