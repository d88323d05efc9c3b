#include "cli/WatchCommand.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "app/AppPaths.h"
#include "app/IniFile.h"
#include "app/WatchFolder.h"
#include "probe/AVProbe.h"
#include "services/FFmpegLoader.h"

namespace kolmo {

namespace {

namespace fs = std::filesystem;

std::chrono::milliseconds milliseconds(double seconds) {
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(seconds * 1000)));
}

// The folders of the watch, checked: outputs written into the watched folder
// would be converted again, without end.
std::pair<std::string, std::string> watchFolders(const TGlobalObject& global, const TConvertRequest& request) {
    const std::string folder = AbsoluteNormalPath(*request.WatchFolder);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) throw TUsageError("--watch: '" + folder + "' is not a folder");
    const std::string out = AbsoluteNormalPath(
        request.OutDir ? *request.OutDir
                       : IniFile(global.SettingsIniPath()).ReadString("settings", "OutPutDir", DefaultOutputDir()));
    fs::create_directories(out, ec);
    if (!fs::is_directory(out, ec)) throw TUsageError("--out: cannot create the output folder '" + out + "'");
    if (fs::equivalent(folder, out, ec))
        throw TUsageError("--watch: the output folder must be another folder than the watched one");
    return {folder, out};
}

bool isMedia(const std::string& file) {
    TAVProbe probe;
    return FFLoader().LoadLibraries(ConverterLibraries) && probe.LoadFile(file) &&
           (probe.VideoStreamCount() > 0 || probe.AudioStreamCount() > 0);
}

class TWatchRun {
public:
    TWatchRun(const TGlobalObject& global, const TConvertRequest& request, const TRunProfile& profile,
              TProgressReport& report, TStopSignals& stopSignals)
        : global_(global), request_(request), profile_(profile), report_(report), stopSignals_(stopSignals) {}

    int Run();

private:
    // False once stopped.
    bool convert(TWatchFolder& watch, const std::vector<TSettledFile>& settled, const std::string& out);

    const TGlobalObject& global_;
    const TConvertRequest& request_;
    const TRunProfile& profile_;
    TProgressReport& report_;
    TStopSignals& stopSignals_;
    std::vector<TTaskOutcome> outcomes_;
};

bool TWatchRun::convert(TWatchFolder& watch, const std::vector<TSettledFile>& settled, const std::string& out) {
    std::vector<TSettledFile> files;
    for (const TSettledFile& file : settled) {
        if (isMedia(file.Path)) {
            files.push_back(file);
            continue;
        }
        report_.Line("Passed over " + file.Path + ": not a video or audio file.");
        watch.PassedOver(file);
    }
    if (files.empty()) return true;
    std::vector<std::string> paths;
    for (const TSettledFile& file : files) paths.push_back(file.Path);
    const TRunResult result = ConvertFiles(global_, request_, profile_, paths, out, report_, stopSignals_);
    stopSignals_.Rearm();
    for (std::size_t i = 0; i < files.size() && i < result.Outcomes.size(); ++i) {
        const TTaskOutcome::State state = result.Outcomes[i].Result;
        if (state == TTaskOutcome::Converted) watch.Converted(files[i]);
        else if (state == TTaskOutcome::Failed) watch.PassedOver(files[i]);
    }
    outcomes_.insert(outcomes_.end(), result.Outcomes.begin(), result.Outcomes.end());
    return !result.Interrupted;
}

int TWatchRun::Run() {
    const auto [folder, out] = watchFolders(global_, request_);
    TWatchFolder watch(folder, TWatchRecord::PathIn(out), milliseconds(request_.SettleSeconds));
    report_.Line("Watching " + folder + ", converting into " + out + " (Ctrl-C stops).");
    bool failed = false;
    try {
        for (bool running = true; running;) {
            const auto wait = watch.Waiting() ? milliseconds(request_.PollSeconds) : std::chrono::milliseconds(-1);
            if (stopSignals_.WaitFor(wait, watch.Descriptor()) == TStopSignals::Event::Signal) break;
            running = convert(watch, watch.Poll(TWatchClock::now()), out);
        }
    } catch (const std::runtime_error& e) {  // the folder went away, the record cannot be written
        report_.Warning(e.what());
        failed = true;
    }
    for (const TTaskOutcome& o : outcomes_) failed = failed || o.Result == TTaskOutcome::Failed;
    const int status = failed ? 1 : 0;
    report_.Summary(outcomes_, status);
    return status;
}

}  // namespace

int WatchFolder(const TGlobalObject& global, const TConvertRequest& request, const TRunProfile& profile,
                TProgressReport& report, TStopSignals& stopSignals) {
    return TWatchRun(global, request, profile, report, stopSignals).Run();
}

}  // namespace kolmo
