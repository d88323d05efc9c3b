// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "services/FrameHook.h"

using namespace kolmo;

// Loads the sample hook modules through FrameHookChain and checks what is refused, what Process
// does to a picture and when a context is released. Add gives 0 on success, -1 for a file that
// does not exist and -2 for a module without Process or an empty argument list.
TEST(FrameHook, ModuleWithoutProcessIsRefusedAndChainUnchanged) {
    FrameHookChain chain;
    ASSERT_EQ(chain.Add(HOOK_OK_PATH), 0);
    EXPECT_EQ(chain.Add(HOOK_NOPROCESS_PATH " arg"), -2);
    EXPECT_EQ(chain.Size(), 1u);
    EXPECT_EQ(chain.Add(0, nullptr), -2);
    EXPECT_EQ(chain.Add("/nonexistent/hook.so"), -1);
    EXPECT_EQ(chain.Size(), 1u);
}

TEST(FrameHook, WorkingModuleSeesEveryPictureAndIsReleased) {
    std::uint8_t plane[2][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}};
    HookPicture pic{{&plane[0][0], nullptr, nullptr, nullptr}, {4, 0, 0, 0}};
    void* module = dlopen(HOOK_OK_PATH, RTLD_NOW | RTLD_NOLOAD);
    {
        FrameHookChain chain;
        ASSERT_EQ(chain.Add(HOOK_OK_PATH " -x 1"), 0);
        // The test's own handle keeps the module mapped after the chain lets go, so released can
        // still be read.
        module = dlopen(HOOK_OK_PATH, RTLD_NOW);
        ASSERT_NE(module, nullptr);
        // Other tests in this process may have raised the counter, so only the difference is
        // checked.
        const int releasedBefore = *static_cast<int*>(dlsym(module, "released"));
        chain.Process(&pic, 0, 4, 2, 40);
        EXPECT_EQ(plane[0][0], 0xff);
        EXPECT_EQ(plane[1][3], 7 ^ 0xff);
        chain.Release();
        EXPECT_TRUE(chain.Empty());
        EXPECT_EQ(*static_cast<int*>(dlsym(module, "released")), releasedBefore + 1);
    }
    dlclose(module);
}
