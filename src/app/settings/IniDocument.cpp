// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/settings/IniDocument.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "services/FileUtil.h"

namespace kolmo {

namespace {

// A program reads a handful of INI files; beyond this many paths (tests
// make one per case) the oldest parse is let go.
constexpr std::size_t kKeptPaths = 16;

// One parsed file and the number of its latest use; a smaller lastUse means it was used longer
// ago.
struct Kept {
    std::shared_ptr<const IniDocument> document;
    unsigned long long lastUse = 0;
};

// Keeps the latest parse for each path, under one mutex for all calls. Documents are handed out as
// shared pointers, so a reader can go on using one after it is replaced or dropped here.
class DocumentCache {
public:
    std::shared_ptr<const IniDocument> Find(const std::string& path) {
        const std::lock_guard lock(mutex_);
        const auto found = kept_.find(path);
        if (found == kept_.end()) return nullptr;
        found->second.lastUse = ++uses_;
        return found->second.document;
    }

    void Keep(const std::string& path, std::shared_ptr<const IniDocument> document) {
        const std::lock_guard lock(mutex_);
        // Only a new path can push another out: at 16 kept paths a 17th drops the least recently
        // used, while a known path just replaces its own entry.
        if (kept_.size() >= kKeptPaths && !kept_.count(path)) forgetOldest();
        kept_[path] = Kept{std::move(document), ++uses_};
    }

private:
    // The caller must hold mutex_ and kept_ must not be empty, since erase needs a real entry.
    void forgetOldest() {
        auto oldest = kept_.begin();
        for (auto it = kept_.begin(); it != kept_.end(); ++it)
            if (it->second.lastUse < oldest->second.lastUse) oldest = it;
        kept_.erase(oldest);
    }

    std::mutex mutex_;
    std::map<std::string, Kept> kept_;
    // A running count rather than a clock, so no two uses tie.
    unsigned long long uses_ = 0;
};

DocumentCache& cache() {
    static DocumentCache instance;
    return instance;
}

}  // namespace

IniDocument::IniDocument(std::string fileText) : text(std::move(fileText)) {
    if (!text.empty()) ini.LoadData(text.data(), text.size());
}

std::string ReadIniText(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return {};
    std::vector<char> buffer;
    if (ReadWholeFile(path, buffer) != 0 || buffer.empty()) return {};
    // The buffer's last byte is not part of the text; the empty test above also keeps size() - 1
    // from wrapping.
    return std::string(buffer.data(), buffer.size() - 1);
}

std::shared_ptr<const IniDocument> SharedIniDocument(const std::string& path) {
    std::string text = ReadIniText(path);
    // The whole text is compared, not a time stamp, so a change that keeps size and time is still
    // noticed. The cache is unlocked between Find and Keep: two threads may both parse the same
    // text, and the later Keep stays.
    if (auto kept = cache().Find(path); kept && kept->text == text) return kept;
    auto fresh = std::make_shared<const IniDocument>(std::move(text));
    cache().Keep(path, fresh);
    return fresh;
}

}  // namespace kolmo
