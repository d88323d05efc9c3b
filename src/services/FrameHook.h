// SPDX-License-Identifier: GPL-2.0-or-later
// Frame-hook plug-ins: shared modules named by the "vhook" option that see
// (and may change) every decoded picture.
//
// A module exports, with C linkage:
//   int  Configure(void** ctx, int argc, char* argv[]);   optional without arguments
//   void Process(void* ctx, HookPicture* picture, int pixelFormat,
//                int width, int height, int64_t pts);        required
//   void Release(void* ctx);                                optional
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
// The picture handed to Process: planes and their line sizes.
struct HookPicture {
    std::uint8_t* data[4];
    int linesize[4];
};
typedef int (*FrameHookConfigureFn)(void** ctx, int argc, char* argv[]);
typedef void (*FrameHookProcessFn)(void* ctx, HookPicture* picture, int pixelFormat, int width,
                                   int height, std::int64_t pts);
typedef void (*FrameHookReleaseFn)(void* ctx);
}

namespace kolmo {

class FrameHookChain {
public:
    FrameHookChain() = default;
    ~FrameHookChain() { Release(); }
    FrameHookChain(const FrameHookChain&) = delete;
    FrameHookChain& operator=(const FrameHookChain&) = delete;

    // argv[0] names the module; the rest go to its Configure. Returns 0, -1
    // (module not loadable), -2 (no arguments or a missing entry point),
    // -12 (no memory) or -22 (Configure failed). Failures are logged.
    int Add(int argc, char* argv[]);
    // Add with the words of an option text ("module.so arg1 arg2").
    int Add(const std::string& words);

    void Process(HookPicture* picture, int pixelFormat, int width, int height, std::int64_t pts);
    // Calls every Release and empties the chain.
    void Release();

    bool Empty() const { return entries_.empty(); }
    std::size_t Size() const { return entries_.size(); }

private:
    struct Entry {
        FrameHookConfigureFn configure = nullptr;
        FrameHookProcessFn process = nullptr;
        FrameHookReleaseFn release = nullptr;
        void* ctx = nullptr;
    };
    std::vector<Entry> entries_;
};

}  // namespace kolmo
