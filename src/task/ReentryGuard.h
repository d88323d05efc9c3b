// SPDX-License-Identifier: GPL-2.0-or-later
// Marks what the current thread is inside of: one of a component's event
// deliveries or one of its waits. An operation that would free what such a
// delivery or wait still uses checks it first and fails loudly: aborting in
// debug builds, throwing std::logic_error in release builds.
#pragma once

#include <string>

namespace kolmo {

class ReentryScope {
public:
    explicit ReentryScope(const void* owner);
    ~ReentryScope();
    ReentryScope(const ReentryScope&) = delete;
    ReentryScope& operator=(const ReentryScope&) = delete;

    // Whether the calling thread is inside a scope of owner.
    static bool Inside(const void* owner);

private:
    const void* owner_;
    const ReentryScope* outer_;
};

[[noreturn]] void ReentryFault(const std::string& message);

}  // namespace kolmo
