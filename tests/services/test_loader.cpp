// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "services/FFmpegLoader.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace kolmo;
namespace fs = std::filesystem;

// Loads the FFmpeg shared libraries for real and checks file names, the library sets, the library
// folder and the error text. These tests pass only where the system has libraries of the major
// versions the headers declare. Each test uses its own loader, so paths and messages do not carry
// over.
TEST(Loader, FileNamesFollowTheSharedObjectRule) {
    EXPECT_EQ(TFFmpegLoader::LibraryFileName(libAVCodec),
              "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR));
    EXPECT_EQ(TFFmpegLoader::LibraryFileName(libCRuntime), "libc.so.6");
    EXPECT_EQ(TFFmpegLoader::LibraryFileName(libSDL), "libSDL2-2.0.so.0");
}

TEST(Loader, ConverterAndPlayerSetsLoadFromTheSystem) {
    TFFmpegLoader loader;
    ASSERT_TRUE(loader.LoadLibraries(PlayerLibraries)) << loader.GetLastErrMsg();
    EXPECT_TRUE(loader.AllLoaded(ConverterLibraries));
    EXPECT_TRUE(loader.AllLoaded(PlayerLibraries));
    EXPECT_FALSE(loader.IsLoaded(libAVDevice)) << "avdevice belongs to neither set";
    // Loading again is harmless.
    EXPECT_TRUE(loader.LoadLibraries(ConverterLibraries));
    // One unload is enough although LoadLibraries succeeded twice: repeated loads are not counted.
    loader.UnloadLibraries(PlayerLibraries);
    EXPECT_FALSE(loader.IsLoaded(libAVCodec));
}

TEST(Loader, ABrokenLibraryInTheFolderUnloadsTheWholeSet) {
    const fs::path dir = fs::temp_directory_path() / ("kolmo-loader-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string broken = TFFmpegLoader::LibraryFileName(libSWScale);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // loader opens it.
    std::ofstream(dir / broken) << "not a shared object";

    TFFmpegLoader loader;
    loader.SetLibraryPath(dir.string());
    EXPECT_FALSE(loader.LoadLibraries(ConverterLibraries));
    // Only the start is compared, since the text after "error: " comes from the system.
    const std::string expected = "Load library " + (dir / broken).string() + " error: ";
    EXPECT_EQ(loader.GetLastErrMsg().substr(0, expected.size()), expected)
        << loader.GetLastErrMsg();
    // Libraries of the set that loaded before the broken one must be gone too, so no partial set
    // is left behind.
    for (int i = 0; i < LibraryCount; ++i)
        EXPECT_FALSE(loader.IsLoaded(i)) << "library " << i << " stayed loaded";
    fs::remove_all(dir);
}

TEST(Loader, AFolderWithoutTheFileFallsBackToTheSystemSearch) {
    TFFmpegLoader loader;
    // A missing file leads on to the system search, unlike the broken file above, which exists and
    // makes the load fail.
    loader.SetLibraryPath("/nonexistent-kolmo-libs");
    EXPECT_TRUE(loader.LoadLibrary(libAVUtil)) << loader.GetLastErrMsg();
    EXPECT_TRUE(loader.IsLoaded(libAVUtil));
}
