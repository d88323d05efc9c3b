// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/batch/JobPlan.h"

#include <algorithm>

#include "app/profiles/ProfileChoices.h"
#include "app/options/ZoomGeometry.h"
#include "probe/AVProbe.h"
#include "app/devices/DeviceEncoding.h"

namespace kolmo {

TSourceFacts DescribeSource(TAVProbe& probe) {
    TSourceFacts facts;
    facts.VideoStreams = std::max(0, probe.VideoStreamCount());
    facts.SubtitleStreams = std::max(0, probe.SubtitleStreamCount());
    facts.AudioStreams = std::max(0, probe.AudioStreamCount());
    if (facts.VideoStreams > 0) {
        TVideoStreamInfo video;
        probe.GetVideoStreamInfo(-1, video);
        facts.Width = video.Width;
        facts.Height = video.Height;
        // The probe states the shape as shown; the pixels' shape follows.
        if (video.DisplayAspect > 0 && video.Width > 0 && video.Height > 0)
            facts.SampleAspect = NearestRatio(static_cast<double>(video.DisplayAspect) * video.Height / video.Width);
        facts.VideoBitRate = video.BitRate;
        facts.Rotation = video.Rotation > 0 ? video.Rotation : 0;
        if (video.FrameRateNum > 0 && video.FrameRateDen > 0)
            facts.FrameRate = static_cast<double>(video.FrameRateNum) / video.FrameRateDen;
    }
    if (facts.AudioStreams > 0) {
        TAudioStreamInfo audio;
        probe.GetAudioStreamInfo(-1, audio);
        facts.AudioChannels = std::max(0, audio.Channels);
    }
    TFileStreamInfo file;
    probe.GetFileStreamInfo(file);
    facts.LengthUs = std::max<std::int64_t>(0, file.Duration);
    facts.Path = probe.FileName();
    facts.Tracks = probe.Tracks();
    return facts;
}

const TProfileChoices& ChoicesOfTask(const TBatchPlan& batch, int task) {
    const auto at = static_cast<std::size_t>(task);
    return task >= 0 && at < batch.TaskChoices.size() && batch.TaskChoices[at] ? *batch.TaskChoices[at]
                                                                               : *batch.Choices;
}

TJobPlan PlanJob(const TBatchPlan& batch, const TProfileChoices& choices, const TlvFilesRecord& job,
                 TAVProbe& probe) {
    TJobPlan plan;
    plan.Source = DescribeSource(probe);
    plan.Zoom = choices.Para("parazoom", "lbox");
    ResetInputOptions(plan.Input);
    plan.Input.FileName = job.SourceFile;
    if (job.TrimStart >= 0) plan.Input.StartTime = job.TrimStart;
    ApplyInputChoices(choices, plan.Input);
    // Only a picture that is converted can be cropped to nothing; one of no
    // known size is refused for its size when the picture is converted.
    const bool picture = plan.Source.VideoStreams > 0 && ConvertsPicture(choices) &&
                         plan.Source.UprightWidth() > 0 && plan.Source.UprightHeight() > 0;
    if (picture) {
        plan.Refusal = CropProblem(plan.Source.UprightWidth(), plan.Source.UprightHeight(),
                                   {job.CropTop, job.CropBottom, job.CropLeft, job.CropRight});
        if (!plan.Refusal.empty()) return plan;
    }
    ResetOutputOptions(plan.Output);
    TlvFilesRecord zoomed = job;
    zoomed.Zoom = plan.Zoom;
    const bool defaultSize = batch.DefaultSize;
    plan.Refusal = BuildOptions(zoomed, choices, plan.Output, plan.Source, plan.Input, [defaultSize] { return defaultSize; });
    if (!plan.Refusal.empty()) return plan;
    if (job.TrimLength > 0) plan.Output.RecordingTime = job.TrimLength;
    plan.TargetBytes = static_cast<std::int64_t>(ChosenFitSize(job, choices) * 1e6);
    plan.TwoPasses = plan.TargetBytes > 0 && FitsInTwoPasses(plan.Output);
    // The first pass's container takes any frame rate and would repeat no
    // picture where the real one repeats some to keep its rate: both passes
    // keep a constant rate, so that they encode the same pictures.
    if (plan.TwoPasses) plan.Output.VideoSyncMethod = 1;
    return plan;
}

TOutputOptions FirstPassOptions(const TOutputOptions& output, const std::string& passLog) {
    TOutputOptions first = output;
    first.FileName = passLog + ".pass";  // the null container writes no file
    first.FileFormat = "null";
    first.DisableAudio = true;
    first.DisableSubtitle = true;
    AppendOptionLine(first.ExtOptions, "pass=1\npasslogfile=" + passLog);
    return first;
}

void MakeSecondPass(TOutputOptions& output, const std::string& passLog) {
    AppendOptionLine(output.ExtOptions, "pass=2\npasslogfile=" + passLog);
}

}  // namespace kolmo
