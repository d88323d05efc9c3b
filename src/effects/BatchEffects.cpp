// SPDX-License-Identifier: GPL-2.0-or-later
#include "effects/BatchEffects.h"

#include <filesystem>

namespace kolmo {

// Keeps one settings and pipeline pair per task index, in a map behind one lock. PrepareTask adds
// an entry only when there is something to draw, Draw looks it up, and TaskEnded drops it.
bool TBatchEffects::PrepareTask(int taskIndex, const TlvFilesRecord& job, TPictureSize,
                                std::vector<std::string>& problems) {
    if (taskIndex < 0) return false;
    auto prepared = std::make_shared<Task>();
    prepared->Settings = TEffectSettings::FromRecord(job);
    std::string error;
    if (!prepared->Pipeline.PrepareImage(prepared->Settings.ImagePath, error)) {
        problems.push_back(std::filesystem::path(job.SourceFile).filename().string() + ": " + error);
        prepared->Settings.ImagePath.clear();
    }
    const bool needed = !prepared->Settings.IsNeutral();
    // Taken only after the image has been read, so slow file access does not block other tasks.
    std::lock_guard<std::mutex> g(lock_);
    if (needed) tasks_[taskIndex] = std::move(prepared);
    else tasks_.erase(taskIndex);
    return needed;
}

std::shared_ptr<TBatchEffects::Task> TBatchEffects::task(int taskIndex) {
    std::lock_guard<std::mutex> g(lock_);
    const auto it = tasks_.find(taskIndex);
    return it != tasks_.end() ? it->second : nullptr;
}

void TBatchEffects::Draw(int taskIndex, Bitmap24& picture) {
    // The shared pointer keeps the task alive while it draws, even if its map entry is erased
    // meanwhile.
    if (const std::shared_ptr<Task> t = task(taskIndex)) t->Pipeline.Apply(picture, t->Settings);
}

void TBatchEffects::TaskEnded(int taskIndex) {
    std::lock_guard<std::mutex> g(lock_);
    tasks_.erase(taskIndex);
}

}  // namespace kolmo
