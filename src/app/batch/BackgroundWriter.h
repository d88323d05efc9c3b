// SPDX-License-Identifier: GPL-2.0-or-later
// Writes files on a thread of its own, so that the caller (the window) never
// waits for the disk: each write replaces the file atomically; a newer text
// for the same file replaces one not written yet. Flush waits until every
// text given so far is on disk; the destructor flushes.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace kolmo {

class TBackgroundWriter {
public:
    // onError: told (on the writer's thread) why a file could not be written.
    explicit TBackgroundWriter(std::function<void(const std::string&)> onError = {});
    ~TBackgroundWriter();
    TBackgroundWriter(const TBackgroundWriter&) = delete;
    TBackgroundWriter& operator=(const TBackgroundWriter&) = delete;

    // Returns at once.
    void Write(const std::string& path, std::string text);
    void Flush();

private:
    void run();

    std::function<void(const std::string&)> onError_;
    std::mutex lock_;
    std::condition_variable wake_, idle_;
    std::map<std::string, std::string> pending_;
    bool writing_ = false, quit_ = false;
    std::thread thread_;
};

}  // namespace kolmo
