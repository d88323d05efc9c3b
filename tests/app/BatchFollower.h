// SPDX-License-Identifier: GPL-2.0-or-later
// Follows a batch as the front ends do: takes its news every display interval
// until it has ended.
#pragma once

#include <chrono>
#include <functional>

#include "app/batch/BatchSession.h"

namespace kolmo::testsupport {

// False when the batch has not ended within limit; seen gets every news.
inline bool FollowBatch(TBatchSession& session, std::chrono::seconds limit,
                        const std::function<void(const TBatchNews&)>& seen = {}) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const TBatchNews news = session.TakeNews();
        if (seen) seen(news);
        if (news.BatchEnded) return true;
        session.WaitForNews(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace kolmo::testsupport
