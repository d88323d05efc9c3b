#include "effects/BatchEffects.h"

#include <filesystem>

namespace kolmo {

bool TBatchEffects::PrepareTask(int taskIndex, const TlvFilesRecord& job) {
    if (taskIndex < 0) return false;
    if (static_cast<std::size_t>(taskIndex) >= tasks_.size()) tasks_.resize(taskIndex + 1);
    auto task = std::make_unique<Task>();
    task->Settings = TEffectSettings::FromRecord(job);
    std::string error;
    if (!task->Pipeline.PrepareImage(task->Settings.ImagePath, error)) {
        problems_.push_back(std::filesystem::path(job.SourceFile).filename().string() + ": " + error);
        task->Settings.ImagePath.clear();
    }
    const bool needed = !task->Settings.IsNeutral();
    tasks_[taskIndex] = needed ? std::move(task) : nullptr;
    return needed;
}

void TBatchEffects::Draw(int taskIndex, Bitmap24& picture) {
    if (taskIndex < 0 || static_cast<std::size_t>(taskIndex) >= tasks_.size()) return;
    if (Task* task = tasks_[taskIndex].get()) task->Pipeline.Apply(picture, task->Settings);
}

void TBatchEffects::Clear() {
    tasks_.clear();
    problems_.clear();
}

}  // namespace kolmo
