#include "GuiTestSupport.h"

#include <QApplication>
#include <gtest/gtest.h>

#include "app/AppPaths.h"
#include "gui/QtMainThread.h"

namespace kolmo::guitest {

TGuiFixture::TGuiFixture() {
    TMessages::Install(&messages);
    setenv("HOME", dir.path().c_str(), 1);  // the default output folder goes there
}

TGuiFixture::~TGuiFixture() { TMessages::Install(nullptr); }

TGlobalObject TGuiFixture::Global(EditionKind edition) const {
    TGlobalObject global;
    global.ApplyEdition(EditionOf(edition), (dir.path() / "config").string(), ExecutableDir());
    return global;
}

std::string TGuiFixture::Clip(const std::string& name, double seconds) {
    testsupport::ClipSpec spec;
    spec.durationSeconds = seconds;
    spec.width = 64;
    spec.height = 48;
    spec.frameRate = {10, 1};
    spec.audio = false;
    const auto path = dir.file(name);
    testsupport::makeClip(path, spec);
    return path.string();
}

}  // namespace kolmo::guitest

int main(int argc, char** argv) {
    Q_INIT_RESOURCE(gui);
    QApplication app(argc, argv);
    kolmo::InstallQtMainThread();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
