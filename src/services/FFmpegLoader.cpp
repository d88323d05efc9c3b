// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/FFmpegLoader.h"

#include <dlfcn.h>
#include <gnu/libc-version.h>
#include <sys/stat.h>

#include <cstdio>

#include "services/FFmpegLogger.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswscale/swscale.h>
}
#include <SDL2/SDL_version.h>

namespace kolmo {

namespace {

// Opens the media libraries by file name and checks each one before it counts as loaded.
// LoadLibrary finds the file, opens it and passes the handle to the Bind function of its
// g_libraries row, which returns an empty string or the reason for refusal. Handles, results,
// folder and last error are shared state behind lock_, which is not recursive, so methods that
// lock must not call each other while holding it. LoadLibraries builds on LoadLibrary and undoes
// the whole set at the first failure. Set the library folder before loading, since it is read only
// when a library is opened.
std::string format(const char* fmt, const std::string& a, const std::string& b) {
    char buf[2048];
    std::snprintf(buf, sizeof buf, fmt, a.c_str(), b.c_str());
    return buf;
}

// Resolves a name the module must export; empty when found.
std::string requireSymbol(void* handle, const char* name, const std::string& fileName,
                          void** out) {
    // Clears any older error, so that the text read after dlsym belongs to this lookup.
    dlerror();
    *out = dlsym(handle, name);
    if (*out) return {};
    const char* why = dlerror();
    char buf[2048];
    std::snprintf(buf, sizeof buf, "Load function %s@%s error: %s", name, fileName.c_str(),
                  why ? why : "symbol not found");
    return buf;
}

// An FFmpeg library: its version function must report the compiled major version.
std::string bindFFmpeg(void* handle, const std::string& fileName, const char* versionFn,
                       unsigned compiledMajor) {
    // The version function packs major, minor and micro into one number with the major from bit 16
    // up: 60.31.102 is 3940198, and 3940198 >> 16 gives 60. Only the major part is compared, so a
    // differing minor version is accepted.
    void* sym = nullptr;
    std::string err = requireSymbol(handle, versionFn, fileName, &sym);
    if (!err.empty()) return err;
    unsigned runtime = reinterpret_cast<unsigned (*)()>(sym)();
    if (AV_VERSION_MAJOR(runtime) != compiledMajor) {
        char buf[256];
        std::snprintf(buf, sizeof buf, "major version %u found, %u expected",
                      AV_VERSION_MAJOR(runtime), compiledMajor);
        return format("Load library %s error: %s", fileName, buf);
    }
    return {};
}

std::string bindAVCodec(void* h, const std::string& f) {
    return bindFFmpeg(h, f, "avcodec_version", LIBAVCODEC_VERSION_MAJOR);
}
std::string bindAVDevice(void* h, const std::string& f) {
    return bindFFmpeg(h, f, "avdevice_version", LIBAVDEVICE_VERSION_MAJOR);
}
std::string bindAVFilter(void* h, const std::string& f) {
    return bindFFmpeg(h, f, "avfilter_version", LIBAVFILTER_VERSION_MAJOR);
}
std::string bindAVFormat(void* h, const std::string& f) {
    return bindFFmpeg(h, f, "avformat_version", LIBAVFORMAT_VERSION_MAJOR);
}
std::string bindAVUtil(void* h, const std::string& f) {
    return bindFFmpeg(h, f, "avutil_version", LIBAVUTIL_VERSION_MAJOR);
}
std::string bindSWScale(void* h, const std::string& f) {
    return bindFFmpeg(h, f, "swscale_version", LIBSWSCALE_VERSION_MAJOR);
}
// Only the presence of the symbol is checked; no version is compared.
std::string bindCRuntime(void* h, const std::string& f) {
    void* sym = nullptr;
    return requireSymbol(h, "gnu_get_libc_version", f, &sym);
}
std::string bindSDL(void* h, const std::string& f) {
    void* sym = nullptr;
    std::string err = requireSymbol(h, "SDL_GetVersion", f, &sym);
    if (!err.empty()) return err;
    // SDL fills a struct instead of returning a packed number, so this check cannot go through
    // bindFFmpeg.
    SDL_version v{};
    reinterpret_cast<void (*)(SDL_version*)>(sym)(&v);
    if (v.major != SDL_MAJOR_VERSION) {
        char buf[256];
        std::snprintf(buf, sizeof buf, "major version %d found, %d expected", v.major,
                      SDL_MAJOR_VERSION);
        return format("Load library %s error: %s", f, buf);
    }
    return {};
}

// Rows are looked up by TLibraryIndex, so their order must match that enum. Base name and version
// make the file name: the last two rows give "libc.so.6" and "libSDL2-2.0.so.0".
const TLibraryItem g_libraries[LibraryCount] = {
    {"avcodec", LIBAVCODEC_VERSION_MAJOR, bindAVCodec},
    {"avdevice", LIBAVDEVICE_VERSION_MAJOR, bindAVDevice},
    {"avfilter", LIBAVFILTER_VERSION_MAJOR, bindAVFilter},
    {"avformat", LIBAVFORMAT_VERSION_MAJOR, bindAVFormat},
    {"avutil", LIBAVUTIL_VERSION_MAJOR, bindAVUtil},
    {"swscale", LIBSWSCALE_VERSION_MAJOR, bindSWScale},
    {"c", 6, bindCRuntime},
    {"SDL2-2.0", 0, bindSDL},
};

bool isRegularFile(const std::string& path) {
    // stat follows symbolic links, so a versioned link to a real library file counts, while a
    // folder or a dangling link does not.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

TFFmpegLoader::~TFFmpegLoader() {
    std::lock_guard<std::mutex> guard(lock_);
    for (int i = 0; i < LibraryCount; ++i) unloadLocked(i);
}

// Affects later opens only; a library already loaded keeps its handle.
void TFFmpegLoader::SetLibraryPath(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock_);
    libraryPath_ = path;
}

std::string TFFmpegLoader::LibraryPath() const {
    std::lock_guard<std::mutex> guard(lock_);
    return libraryPath_;
}

// A successful load does not clear the text, so it is meaningful only right after a failed one. An
// index out of range fails without setting it.
std::string TFFmpegLoader::GetLastErrMsg() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lastErrMsg_;
}

const TLibraryItem& TFFmpegLoader::Library(int index) { return g_libraries[index]; }

// The index is not checked here and must lie within 0 to LibraryCount - 1. Version 0 still gets
// its suffix; only a negative one leaves it out.
std::string TFFmpegLoader::LibraryFileName(int index) {
    const TLibraryItem& item = g_libraries[index];
    std::string name = std::string("lib") + item.BaseName + ".so";
    if (item.Version >= 0) name += "." + std::to_string(item.Version);
    return name;
}

// Opens and checks one library. On return it has both a handle and the bound mark, or neither; a
// library already bound is not opened a second time.
bool TFFmpegLoader::LoadLibrary(int index) {
    if (index < 0 || index >= LibraryCount) return false;
    bool bound;
    {
        std::lock_guard<std::mutex> guard(lock_);
        Status& st = status_[index];
        const std::string file = LibraryFileName(index);
        if (!st.handle) {
            std::string folder = libraryPath_;
            if (!folder.empty() && folder.back() != '/') folder += '/';
            // A file in the library folder wins; otherwise the system's search.
            const std::string tried =
                (!folder.empty() && isRegularFile(folder + file)) ? folder + file : file;
            dlerror();
            // A name without a slash makes dlopen search the system's places, one with a slash is
            // opened as that path. RTLD_NOW resolves the functions at once, so an unmet dependency
            // fails here and not at a later call.
            st.handle = dlopen(tried.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!st.handle) {
                const char* why = dlerror();
                lastErrMsg_ = format("Load library %s error: %s",
                                     folder.empty() ? file : folder + file,
                                     why ? why : "unknown error");
                return false;
            }
        }
        if (!st.bound) {
            std::string err = g_libraries[index].Bind(st.handle, file);
            if (err.empty())
                st.bound = true;
            else
                lastErrMsg_ = err;
        }
        // A library that opened but failed its check is closed again, so a later attempt starts
        // with a fresh open and may find another file.
        if (!st.bound) unloadLocked(index);
        bound = st.bound;
    }
    // Runs after the block has released lock_, so the logger is never entered while the loader is
    // locked.
    if (bound && index == libAVUtil) TFFLogger::Logger().InstallLibraryCallback();
    return bound;
}

// Takes no lock itself because LoadLibrary does so for each library. A failure closes every
// library of the set, also those an earlier call had loaded; the error text survives the
// unloading.
bool TFFmpegLoader::LoadLibraries(TLibrarySet set) {
    for (int i = 0; i < LibraryCount; ++i) {
        if (!(set & (1u << i))) continue;
        if (!LoadLibrary(i)) {
            UnloadLibraries(set);
            return false;
        }
    }
    return true;
}

bool TFFmpegLoader::IsLoaded(int index) const {
    if (index < 0 || index >= LibraryCount) return false;
    std::lock_guard<std::mutex> guard(lock_);
    return status_[index].handle && status_[index].bound;
}

// Each library is checked under its own locking, so the answer is no snapshot if another thread
// loads or unloads meanwhile. An empty set gives true.
bool TFFmpegLoader::AllLoaded(TLibrarySet set) const {
    for (int i = 0; i < LibraryCount; ++i)
        if ((set & (1u << i)) && !IsLoaded(i)) return false;
    return true;
}

void TFFmpegLoader::UnloadLibrary(int index) {
    if (index < 0 || index >= LibraryCount) return;
    std::lock_guard<std::mutex> guard(lock_);
    unloadLocked(index);
}

// The caller must hold lock_. Does nothing harmful for a library that is not open, which lets the
// destructor run it over all indexes.
void TFFmpegLoader::unloadLocked(int index) {
    Status& st = status_[index];
    st.bound = false;
    if (st.handle) {
        dlclose(st.handle);
        st.handle = nullptr;
    }
}

void TFFmpegLoader::UnloadLibraries(TLibrarySet set) {
    for (int i = 0; i < LibraryCount; ++i)
        if (set & (1u << i)) UnloadLibrary(i);
}

TFFmpegLoader& FFLoader() {
    static TFFmpegLoader loader;
    return loader;
}

std::recursive_mutex& CodecLock() {
    // Recursive, so a thread that already holds it can enter code that takes it again.
    static std::recursive_mutex lock;
    return lock;
}

}  // namespace kolmo
