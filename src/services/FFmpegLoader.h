// SPDX-License-Identifier: GPL-2.0-or-later
// Checks, before any component uses them, that the media libraries it needs
// are present and of the major versions this program was compiled against.
//
// The libraries are linked directly; "loading" one opens it by its file name
// ("lib" + base name + ".so." + major version), from LibraryPath when that
// folder holds the file, else through the system's search, and compares its
// run-time major version with the compiled one. A set of libraries loads as a
// whole or not at all.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

namespace kolmo {

enum TLibraryIndex : int {
    libAVCodec = 0,
    libAVDevice = 1,
    libAVFilter = 2,
    libAVFormat = 3,
    libAVUtil = 4,
    libSWScale = 5,
    libCRuntime = 6,
    libSDL = 7,
};
constexpr int LibraryCount = 8;

// A set of libraries: bit i stands for library i.
using TLibrarySet = std::uint8_t;
constexpr TLibrarySet LibBit(TLibraryIndex i) { return static_cast<TLibrarySet>(1u << i); }

// What the converter engine and the media probe need.
constexpr TLibrarySet ConverterLibraries = LibBit(libAVCodec) | LibBit(libAVFilter) |
                                           LibBit(libAVFormat) | LibBit(libAVUtil) |
                                           LibBit(libSWScale) | LibBit(libCRuntime);
// What the preview player needs.
constexpr TLibrarySet PlayerLibraries = ConverterLibraries | LibBit(libSDL);

struct TLibraryItem {
    const char* BaseName;
    int Version;  // major version in the file name; -1 for none
    // Checks the opened module: returns an empty string when it is usable,
    // else the reason. Fills nothing: the functions are linked directly.
    std::string (*Bind)(void* handle, const std::string& fileName);
};

class TFFmpegLoader {
public:
    TFFmpegLoader() = default;
    ~TFFmpegLoader();
    TFFmpegLoader(const TFFmpegLoader&) = delete;
    TFFmpegLoader& operator=(const TFFmpegLoader&) = delete;

    void SetLibraryPath(const std::string& path);
    std::string LibraryPath() const;
    std::string GetLastErrMsg() const;

    static std::string LibraryFileName(int index);
    static const TLibraryItem& Library(int index);

    bool LoadLibrary(int index);
    bool LoadLibraries(TLibrarySet set);
    bool IsLoaded(int index) const;
    bool AllLoaded(TLibrarySet set) const;
    void UnloadLibrary(int index);
    void UnloadLibraries(TLibrarySet set);

private:
    struct Status {
        void* handle = nullptr;
        bool bound = false;
    };
    void unloadLocked(int index);

    mutable std::mutex lock_;
    std::string libraryPath_;
    std::string lastErrMsg_;
    std::array<Status, LibraryCount> status_{};
};

// The one loader of the process.
TFFmpegLoader& FFLoader();

// The process-wide lock held around every codec open of the engines, the
// probe and the players, and while stream information is read. Contexts are
// freed without it (a teardown may hang in a library call).
std::recursive_mutex& CodecLock();

}  // namespace kolmo
