// SPDX-License-Identifier: GPL-2.0-or-later
/* A broken frame hook: it has no Process entry point. */
int Configure(void** ctx, int argc, char* argv[]) {
    (void)argc;
    (void)argv;
    *ctx = 0;
    return 0;
}
