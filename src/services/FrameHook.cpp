// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/FrameHook.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <sstream>

extern "C" {
#include <libavutil/log.h>
}

namespace kolmo {

namespace {

// Loaded modules by name; they stay loaded until the process ends.
std::mutex g_cacheLock;
// Callers hold g_cacheLock while they use the returned map.
std::map<std::string, void*>& moduleCache() {
    static std::map<std::string, void*> cache;
    return cache;
}

void* loadModule(const std::string& name) {
    std::lock_guard<std::mutex> guard(g_cacheLock);
    auto& cache = moduleCache();
    auto it = cache.find(name);
    // The key is the name as given, so adding the same name again shares one handle.
    if (it != cache.end()) return it->second;
    // A bare name is looked for in the current folder before the system's search.
    const std::string path = name.find('/') == std::string::npos ? "./" + name : name;
    // RTLD_NOW makes unresolved symbols fail here instead of in the middle of playback. RTLD_LOCAL
    // keeps the equally named entry points of several modules apart.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A name with a slash equals path and is not tried twice.
    if (!handle && path != name) handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        av_log(nullptr, AV_LOG_ERROR, "%s\n", why ? why : "cannot load module");
        return nullptr;
    }
    // Only successes are stored, so a module that failed to load is tried again on the next Add.
    cache[name] = handle;
    return handle;
}

}  // namespace

int FrameHookChain::Add(int argc, char* argv[]) {
    if (argc <= 0 || !argv || !argv[0]) return -2;
    const std::string module = argv[0];
    void* handle = loadModule(module);
    if (!handle) return -1;

    Entry e;
    e.configure = reinterpret_cast<FrameHookConfigureFn>(dlsym(handle, "Configure"));
    e.process = reinterpret_cast<FrameHookProcessFn>(dlsym(handle, "Process"));
    e.release = reinterpret_cast<FrameHookReleaseFn>(dlsym(handle, "Release"));
    if (!e.process) {
        av_log(nullptr, AV_LOG_ERROR, "Failed to find Process entrypoint in %s\n", module.c_str());
        return -2;
    }
    // argc counts the module name, so more than 1 means there are arguments that nothing would
    // receive.
    if (!e.configure && argc > 1) {
        av_log(nullptr, AV_LOG_ERROR, "Failed to find Configure entrypoint in %s\n",
               module.c_str());
        return -2;
    }
    // Configure gets the module name as argv[0], like a main function. On failure the entry is
    // dropped without a Release call.
    if (e.configure && e.configure(&e.ctx, argc, argv) != 0) {
        av_log(nullptr, AV_LOG_ERROR, "Failed to Configure %s\n", module.c_str());
        return -22;
    }
    try {
        entries_.push_back(e);
    } catch (const std::bad_alloc&) {
        // Configure has already run, and the chain will not hold this entry, so its context must
        // be released here.
        if (e.release) e.release(e.ctx);
        return -12;
    }
    return 0;
}

// Splits at white space only; quotes have no special meaning. An empty text gives argc 0, and so
// -2.
int FrameHookChain::Add(const std::string& words) {
    std::istringstream in(words);
    std::vector<std::string> args;
    for (std::string w; in >> w;) args.push_back(w);
    std::vector<char*> argv;
    // The pointers refer to the strings inside args, so args must be complete first: growing it
    // could move them.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return Add(static_cast<int>(args.size()), argv.data());
}

void FrameHookChain::Process(HookPicture* picture, int pixelFormat, int width, int height,
                             std::int64_t pts) {
    // Hooks run in the order they were added, each seeing the changes of those before it.
    for (Entry& e : entries_) e.process(e.ctx, picture, pixelFormat, width, height, pts);
}

void FrameHookChain::Release() {
    for (Entry& e : entries_)
        if (e.release) e.release(e.ctx);
    // Emptying the chain keeps the destructor from releasing the same contexts again after an
    // explicit Release.
    entries_.clear();
}

}  // namespace kolmo
