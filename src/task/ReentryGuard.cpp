// SPDX-License-Identifier: GPL-2.0-or-later
#include "task/ReentryGuard.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace kolmo {

namespace {
// Keeps a stack of scopes per thread, linked through the scope objects themselves: construction
// pushes, destruction pops, and Inside walks outwards from the newest. Scopes must therefore end
// in reverse order, on the thread that made them.
thread_local const ReentryScope* t_innermost = nullptr;
}

ReentryScope::ReentryScope(const void* owner) : owner_(owner), outer_(t_innermost) { t_innermost = this; }

ReentryScope::~ReentryScope() { t_innermost = outer_; }

bool ReentryScope::Inside(const void* owner) {
    // Walks past the innermost scope, so an owner is still found when another owner's scope is
    // nested within its own.
    for (const ReentryScope* s = t_innermost; s; s = s->outer_)
        if (s->owner_ == owner) return true;
    return false;
}

void ReentryFault(const std::string& message) {
#ifndef NDEBUG
    std::fprintf(stderr, "re-entrancy fault: %s\n", message.c_str());
    std::abort();
#else
    throw std::logic_error(message);
#endif
}

}  // namespace kolmo
