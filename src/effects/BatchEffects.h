// The effects and watermarks of a batch's tasks: each task's settings are
// taken from its job record before it starts, and each task draws through a
// pipeline of its own on its conversion thread.
//
//   auto effects = std::make_shared<TBatchEffects>();   // one per batch
//   session.Start(jobs, 2, callbacks, effects);          // each task prepared, then drawn
//
// Clear it only while no task runs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/BatchTypes.h"
#include "effects/PicturePipeline.h"

namespace kolmo {

class TBatchEffects final : public TBatchPictures {
public:
    // Reads the watermark image once; a file that cannot be read is noted in
    // Problems and the task converts without it.
    bool PrepareTask(int taskIndex, const TlvFilesRecord& job) override;
    // On the task's conversion thread.
    void Draw(int taskIndex, Bitmap24& picture) override;
    // One line per file whose watermark image cannot be read.
    const std::vector<std::string>& Problems() const { return problems_; }
    void Clear();

private:
    struct Task {
        TEffectSettings Settings;
        TPicturePipeline Pipeline;
    };
    std::vector<std::unique_ptr<Task>> tasks_;
    std::vector<std::string> problems_;
};

}  // namespace kolmo
