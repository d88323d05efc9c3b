// SPDX-License-Identifier: GPL-2.0-or-later
// The effects and watermarks of a batch's tasks: each task's settings are
// taken from its job record at its turn, and each task draws through a
// pipeline of its own on its conversion thread. Tasks of a batch prepare,
// draw and end on their own threads, at the same time.
//
//   auto effects = std::make_shared<TBatchEffects>();   // one per batch
//   session.Start(jobs, 2, callbacks, effects);          // each task prepared, then drawn
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/batch/BatchTypes.h"
#include "effects/PicturePipeline.h"

namespace kolmo {

class TBatchEffects : public TBatchPictures {
public:
    // Reads the watermark image once; a file that cannot be read gets a line
    // in problems and the task converts without it.
    bool PrepareTask(int taskIndex, const TlvFilesRecord& job, TPictureSize picture,
                     std::vector<std::string>& problems) override;
    // On the task's conversion thread.
    void Draw(int taskIndex, Bitmap24& picture) override;
    void TaskEnded(int taskIndex) override;

private:
    struct Task {
        TEffectSettings Settings;
        TPicturePipeline Pipeline;
    };
    std::shared_ptr<Task> task(int taskIndex);

    std::mutex lock_;  // guards tasks_; each task's pipeline is its own thread's
    std::map<int, std::shared_ptr<Task>> tasks_;
};

}  // namespace kolmo
