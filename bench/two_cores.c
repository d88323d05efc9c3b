// SPDX-License-Identifier: GPL-2.0-or-later
/* Preloaded into both programs by bench/compare-modern: the encoders see the
 * cores the run is pinned to as the whole machine, as they would on a
 * machine of that many cores.
 *
 * Without it, taskset does not hold them: x265 counts the machine's cores
 * with sysconf and moves its worker threads onto every core of the NUMA
 * node (libnuma), and SVT-AV1 sizes its thread pools by sysconf. Here the
 * core count is that of the process's affinity, node 0 holds only those
 * cores, and moving threads onto a node changes nothing. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sched.h>
#include <string.h>
#include <unistd.h>

struct bitmask {
    unsigned long size; /* bits */
    unsigned long* maskp;
};

static int pinnedCores(void) {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
    return CPU_COUNT(&set);
}

long sysconf(int name) {
    static long (*real)(int) = 0;
    if (name == _SC_NPROCESSORS_ONLN || name == _SC_NPROCESSORS_CONF) {
        const int cores = pinnedCores();
        if (cores > 0) return cores;
    }
    if (!real) real = (long (*)(int))dlsym(RTLD_NEXT, "sysconf");
    return real(name);
}

int numa_node_to_cpus(int node, struct bitmask* mask) {
    const unsigned long bits = 8 * sizeof(unsigned long);
    memset(mask->maskp, 0, (mask->size + bits - 1) / bits * sizeof(unsigned long));
    if (node != 0) return 0;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
    for (unsigned long c = 0; c < mask->size && c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) mask->maskp[c / bits] |= 1UL << (c % bits);
    return 0;
}

int numa_run_on_node_mask(struct bitmask* mask) {
    (void)mask;
    return 0;
}
