// SPDX-License-Identifier: GPL-2.0-or-later
// The per-conversion logs: where they live, how many are kept, and that each
// task's messages land in its own file even when tasks run side by side.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "app/settings/AppPaths.h"
#include "app/batch/BatchSession.h"
#include "app/batch/ConversionLog.h"
#include "BatchFollower.h"
#include "support/MediaMaker.h"

using namespace kolmo;
using namespace kolmo::testsupport;
namespace fs = std::filesystem;

namespace {

// Sets (or with nullopt, removes) an environment variable for one scope.
class ScopedEnv {
public:
    // The old value is copied into a string before the variable is changed, because setenv and
    // unsetenv may invalidate the pointer that getenv returned.
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    // An empty old_ means the variable did not exist, so it is removed again instead of being left
    // set to an empty text.
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// A file that cannot be opened gives an empty string and no error, so a missing log shows up in
// the checks on its text.
std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

namespace {

// Converts the jobs with the AVI profile (two at a time), each task logging
// into logDir, and waits until the batch has ended; false when it did not start.
bool convertWithLogs(const TempDir& dir, std::vector<TBatchJob>& jobs, const std::string& logDir,
                     bool& allConverted) {
    TGlobalObject global;
    global.ApplyEdition(EditionOf(EditionKind::Psp), dir.path().string(), KOLMO_SOURCE_DATA_DIR);
    TBatchSession batch(global);
    batch.SetProfileCode(204);  // AVI
    batch.SetOutputDir((dir.path() / "out").string());
    batch.SetLogDir(logDir);
    // The result is also false when FollowBatch reports failure, with 120 seconds as its limit. In
    // both cases allConverted and the jobs are left as the caller passed them.
    if (batch.Start(jobs, 2, {}) != TBatchStart::Started || !FollowBatch(batch, std::chrono::seconds(120))) return false;
    allConverted = true;
    for (const TTaskOutcome& o : batch.Outcomes()) allConverted = allConverted && o.Result == TTaskOutcome::Converted;
    // The log paths are in the batch's own job records, and the batch is destroyed on return, so
    // each record is copied back to the job at the same index.
    for (std::size_t i = 0; i < jobs.size(); ++i) jobs[i].Record = batch.Job(static_cast<int>(i));
    return true;
}

}  // namespace

TEST(ConversionLog, FolderFollowsTheStateHome) {
    const ScopedEnv home("HOME", "/home/someone");
    struct Case {
        std::optional<std::string> stateHome;
        std::string folder;
    };
    const Case cases[] = {
        {std::nullopt, "/home/someone/.local/state/kolmo/logs"},
        {"/var/tmp/state", "/var/tmp/state/kolmo/logs"},
        {"relative/state", "/home/someone/.local/state/kolmo/logs"},  // only absolute paths count
        {"", "/home/someone/.local/state/kolmo/logs"},
    };
    for (const Case& c : cases) {
        // Declared inside the loop, so the variable is restored before the next case sets it.
        const ScopedEnv state("XDG_STATE_HOME", c.stateHome);
        EXPECT_EQ(ConversionLogDir(), c.folder) << c.stateHome.value_or("(unset)");
    }
}

// Both sources have the stem "holiday", so their folder and extension cannot keep the two log
// names apart.
TEST(ConversionLog, NewNamesNeverReplaceAnOlderLog) {
    TempDir dir;
    const std::string first = NewConversionLogPath(dir.path().string(), "/videos/holiday.mp4");
    EXPECT_EQ(fs::path(first).parent_path(), dir.path());
    EXPECT_NE(fs::path(first).filename().string().find("-holiday.log"), std::string::npos) << first;
    // Creating the file is what takes the name. The second call then has to choose another one,
    // and it only returns a path without creating the file.
    std::ofstream(first) << "x";
    const std::string second = NewConversionLogPath(dir.path().string(), "/elsewhere/holiday.avi");
    EXPECT_NE(second, first);
    EXPECT_FALSE(fs::exists(second));
}

TEST(ConversionLog, PruningKeepsTheNewestLogsOnly) {
    TempDir dir;
    // All ages are subtracted from this one moment, so the gaps between the files are exact
    // however long the writing takes.
    const auto now = fs::file_time_type::clock::now();
    // Written out of order: the age decides, not the name.
    const std::pair<const char*, int> logs[] = {{"c.log", 50}, {"a.log", 10}, {"e.log", 40}, {"b.log", 30},
                                                {"d.log", 20}};
    for (const auto& [name, minutesOld] : logs) {
        std::ofstream(dir.file(name)) << name;
        // The temporary stream above is closed at the end of its statement. Setting the time
        // before that would let the final write replace it with the current time.
        fs::last_write_time(dir.file(name), now - std::chrono::minutes(minutesOld));
    }
    std::ofstream(dir.file("notes.txt")) << "not a log";
    // At ten hours this is older than every log, so it would be the first to go if pruning did not
    // look at the extension.
    fs::last_write_time(dir.file("notes.txt"), now - std::chrono::hours(10));

    // With three to keep, the logs aged 10, 20 and 30 minutes stay and those aged 40 and 50 go.
    PruneConversionLogs(dir.path().string(), 3);
    for (const char* kept : {"a.log", "d.log", "b.log", "notes.txt"}) EXPECT_TRUE(fs::exists(dir.file(kept))) << kept;
    for (const char* gone : {"c.log", "e.log"}) EXPECT_FALSE(fs::exists(dir.file(gone))) << gone;

    PruneConversionLogs(dir.path().string(), 3);
    EXPECT_TRUE(fs::exists(dir.file("a.log"))) << "nothing more goes once only the newest are left";
}

TEST(ConversionLog, EachTaskOfAParallelBatchWritesItsOwnLog) {
    TempDir dir;
    ClipSpec clip;
    clip.width = 160;
    clip.height = 120;
    clip.durationSeconds = 1.0;
    std::vector<TBatchJob> rows(2);
    for (int k = 0; k < 2; ++k) {
        rows[k].Record.SourceFile = rows[k].Caption = dir.file("clip" + std::to_string(k) + ".mp4").string();
        makeClip(rows[k].Caption, clip);
    }

    const std::string logDir = (dir.path() / "logs").string();
    bool allConverted = false;
    ASSERT_TRUE(convertWithLogs(dir, rows, logDir, allConverted));
    ASSERT_TRUE(allConverted);

    ASSERT_NE(rows[0].Record.LogFile, rows[1].Record.LogFile);
    for (const TBatchJob& row : rows) {
        const TlvFilesRecord& job = row.Record;
        EXPECT_EQ(fs::path(job.LogFile).parent_path(), fs::path(logDir));
        const std::string text = readAll(job.LogFile);
        EXPECT_NE(text.find("Source: " + job.SourceFile), std::string::npos) << text;
        // A second "Source: " would mean that the other task's messages had landed in this file.
        EXPECT_EQ(occurrences(text, "Source: "), 1) << text;
        EXPECT_EQ(occurrences(text, "Stream mapping:"), 1) << "the run's own messages, once:\n" << text;
    }
}

// A batch longer than the number of logs kept keeps every one of its own:
// only logs of earlier batches are pruned.
TEST(ConversionLog, ABatchOfManyFilesKeepsAllItsLogs) {
    TempDir dir;
    ClipSpec clip;
    clip.width = 32;
    clip.height = 24;
    clip.audio = false;
    clip.durationSeconds = 0.12;
    makeClip(dir.file("seed.mp4"), clip);
    // Twenty more than the limit, so pruning to the limit after the batch's logs were written
    // would remove some of them and fail the check below.
    const std::size_t count = kKeptConversionLogs + 20;
    std::vector<TBatchJob> rows(count);
    for (std::size_t k = 0; k < count; ++k) {
        rows[k].Record.SourceFile = rows[k].Caption = dir.file("clip" + std::to_string(k) + ".mp4").string();
        // The clip is encoded once and linked under each name, which gives every job its own
        // source path without encoding it again.
        fs::create_hard_link(dir.file("seed.mp4"), rows[k].Caption);
    }
    const std::string logDir = (dir.path() / "logs").string();
    // An output stream does not create missing folders, so the folder has to exist before the
    // earlier log is written.
    fs::create_directories(logDir);
    std::ofstream(fs::path(logDir) / "earlier.log") << "an earlier batch";
    // An hour back makes it older than any log of this batch, and so the first candidate for
    // pruning.
    fs::last_write_time(fs::path(logDir) / "earlier.log", fs::file_time_type::clock::now() - std::chrono::hours(1));

    bool allConverted = false;
    ASSERT_TRUE(convertWithLogs(dir, rows, logDir, allConverted));
    for (const TBatchJob& row : rows) EXPECT_TRUE(fs::exists(row.Record.LogFile)) << row.Record.LogFile;
    EXPECT_TRUE(fs::exists(fs::path(logDir) / "earlier.log")) << "under the limit before the batch: kept";
}
