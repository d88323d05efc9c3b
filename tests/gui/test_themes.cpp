// SPDX-License-Identifier: GPL-2.0-or-later
// The skins as the eye meets them: the dark one's text against its grounds,
// measured on the window as drawn; following the desktop's light or dark
// preference over a settings portal of the test's own (a private bus); and
// icons drawn afresh for a screen at 150 % and 200 %.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>

#include "GuiTestSupport.h"
#include "app/profiles/Catalogue.h"
#include "app/profiles/MyProfiles.h"
#include "app/settings/IniFile.h"
#include "gui/window/FileList.h"
#include "gui/window/ProfileChooser.h"
#include "gui/shell/Skins.h"
#include "gui/window/TfrmMain.h"
#include "gui/shell/ThemeWatcher.h"
#include "widgets/Icons.h"

using namespace kolmo;
using namespace kolmo::guitest;

namespace {

class Themes : public ::testing::Test, public TGuiFixture {
protected:
    void make() {
        window = std::make_unique<TfrmMain>(Global());
        window->resize(1000, 640);
        window->show();
        QApplication::processEvents();
    }
    void TearDown() override { window.reset(); }
    std::unique_ptr<TfrmMain> window;
};

// The colour in the rectangle that stands out most from its ground (the
// ground: the rectangle's top left pixel), and that contrast.
double strongestContrast(const QImage& image, const QRect& area, QColor* ground = nullptr) {
    const QColor back = image.pixelColor(area.topLeft());
    double best = 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) best = std::max(best, ContrastRatio(back, image.pixelColor(x, y)));
    if (ground) *ground = back;
    return best;
}

}  // namespace

// Text on the list, on the window's ground (a caption) and on a selected
// row, in the dark skin, as drawn: at least 4.5 to 1 each; and the grounds
// are dark indeed.
TEST_F(Themes, TheDarkSkinsTextStandsOutFromItsGround) {
    make();
    AddAndWait(*window, {QString::fromStdString(Clip("evening walk.mp4"))});
    AddAndWait(*window, {QString::fromStdString(Clip("night sky.mp4"))});
    window->SelectSkin(kDarkSkin);
    window->lvFiles->setCurrentItem(window->lvFiles->Row(0));
    QApplication::processEvents();
    const QImage list = window->lvFiles->viewport()->grab().toImage();
    QColor ground;
    for (int row : {0, 1}) {
        SCOPED_TRACE(row == 0 ? "selected row" : "plain row");
        const QRect cell = window->lvFiles->visualRect(window->lvFiles->model()->index(row, colDestination));
        EXPECT_GE(strongestContrast(list, cell.adjusted(1, 1, -1, -1), &ground), 4.5);
        EXPECT_LT(ground.lightness(), 90) << "a dark ground: " << ground.name().toStdString();
    }
    auto* caption = window->findChild<QLabel*>(QString(), Qt::FindChildrenRecursively);
    ASSERT_NE(caption, nullptr);
    const QImage shot = window->grab().toImage();
    const QRect where(caption->mapTo(window.get(), QPoint(0, 0)), caption->size());
    EXPECT_GE(strongestContrast(shot, where.adjusted(0, 0, -1, -1), &ground), 4.5) << caption->text().toStdString();
    EXPECT_LT(ground.lightness(), 90);
    const QPalette p = QApplication::palette();
    EXPECT_GE(ContrastRatio(p.color(QPalette::Text), p.color(QPalette::Base)), 4.5) << "dialogs and pop-ups";
    EXPECT_GE(ContrastRatio(p.color(QPalette::WindowText), p.color(QPalette::Window)), 4.5);
    EXPECT_GE(ContrastRatio(p.color(QPalette::HighlightedText), p.color(QPalette::Highlight)), 4.5);
    window->SelectSkin(0);
}

namespace {

// A settings portal: answers Read for the colour scheme on the bus's own
// thread, and announces changes.
class FakePortal : public QDBusVirtualObject {
public:
    std::atomic<uint> scheme{1};
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != "Read") return false;
        const QVariant inner = QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme.load())));
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(inner))));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
};

// A session bus of the test's own, gone with the object.
class PrivateBus {
public:
    PrivateBus() {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) return;
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!daemon_.waitForReadyRead(5000)) return;
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    QString Address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

void announce(const QDBusConnection& bus, uint scheme) {
    QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                                                     "org.freedesktop.portal.Settings", "SettingChanged");
    signal << QString("org.freedesktop.appearance") << QString("color-scheme")
           << QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme)));
    bus.send(signal);
}

}  // namespace

// With no skin stored the window takes the portal's dark scheme, turns light
// when the desktop does; a skin chosen from the menu holds from then on, and
// "Follow the Desktop" brings the desktop's choice back (and is stored).
TEST_F(Themes, AFreshStartFollowsTheDesktopsColourSchemeOverTheSettingsPortal) {
    PrivateBus bus;
    if (bus.Address().isEmpty()) GTEST_SKIP() << "no dbus-daemon to run a bus of our own";
    FakePortal portal;
    QThread portalThread;  // the portal answers while the window waits for it
    portal.moveToThread(&portalThread);
    portalThread.start();
    QDBusConnection service = QDBusConnection::connectToBus(bus.Address(), "portal");
    ASSERT_TRUE(service.isConnected());
    ASSERT_TRUE(service.registerVirtualObject("/org/freedesktop/portal/desktop", &portal));
    ASSERT_TRUE(service.registerService("org.freedesktop.portal.Desktop"));
    QDBusConnection client = QDBusConnection::connectToBus(bus.Address(), "desktop");
    ASSERT_TRUE(client.isConnected());

    window = std::make_unique<TfrmMain>(Global());
    window->Theme().Watch(client);
    EXPECT_EQ(window->Theme().PortalAnswer(), std::optional<bool>(true));
    window->show();
    QApplication::processEvents();
    EXPECT_EQ(window->Skin(), kDarkSkin);
    EXPECT_TRUE(window->FollowsDesktop());
    EXPECT_TRUE(window->actFollowDesktop->isChecked());
    EXPECT_FALSE(IniFile(window->Global().SettingsIniPath()).ValueExists("settings", "skinIndex"))
        << "start-up stores nothing";

    announce(service, 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->Skin() == 0; }, 5000)) << "the desktop went light";
    window->skinActions[3]->trigger();  // Purple
    announce(service, 1);
    QTest::qWait(300);
    EXPECT_EQ(window->Skin(), 3) << "a skin chosen holds";
    EXPECT_FALSE(window->actFollowDesktop->isChecked());
    window->actFollowDesktop->trigger();
    EXPECT_EQ(window->Skin(), kDarkSkin);
    EXPECT_EQ(IniFile(window->Global().SettingsIniPath()).ReadInteger("settings", "skinIndex", 0),
              TfrmMain::kFollowTheDesktop);
    window->SelectSkin(0);
    window.reset();
    service.unregisterService("org.freedesktop.portal.Desktop");
    service.unregisterObject("/org/freedesktop/portal/desktop");
    QDBusConnection::disconnectFromBus("portal");
    QDBusConnection::disconnectFromBus("desktop");
    portalThread.quit();
    portalThread.wait();
}

TEST(ThemeWatcher, WithoutAPortalTheEnvironmentDecides) {
    TThemeWatcher watcher;
    EXPECT_FALSE(watcher.PortalAnswer().has_value());
    qputenv("GTK_THEME", "Adwaita:dark");
    EXPECT_TRUE(watcher.PrefersDark());
    qputenv("GTK_THEME", "Adwaita");
    EXPECT_FALSE(watcher.PrefersDark());
    qunsetenv("GTK_THEME");
    EXPECT_TRUE(TThemeWatcher::IsDarkScheme(1));
    EXPECT_FALSE(TThemeWatcher::IsDarkScheme(0)) << "no preference reads as light";
}

// Every category of both catalogues, and My profiles, has a badge of its
// own, none the question mark of a category without one.
TEST(Icons, EveryCategoryHasItsBadge) {
    const QImage unknown = CategoryIcon("no such category").pixmap(QSize(32, 32)).toImage();
    std::vector<QString> names{QString(kMyProfilesCategory)};
    for (EditionKind edition : {EditionKind::Psp, EditionKind::General})
        for (const TCategory& category : CatalogueOf(edition)) names.push_back(QString::fromStdString(category.Name));
    for (const QString& name : names)
        EXPECT_NE(CategoryIcon(name).pixmap(QSize(32, 32)).toImage(), unknown) << name.toStdString();
}

// Drawn for 16 pixels at 150 % and 200 %, each icon is what it is when
// drawn at 24 and 32 pixels: made at the size asked, not blown up.
TEST(Icons, StaySharpOnScaledScreens) {
    const QIcon icons[] = {ToolIcon("add"),     ToolIcon("start"),          ToolIcon("trim"),
                           ToolIcon("effects"), CategoryIcon("Sony PSP"),   CategoryIcon("DVD Video"),
                           ExpanderIcon(true),  ExpanderIcon(false)};
    for (const QIcon& icon : icons) {
        for (const double scale : {1.5, 2.0}) {
            const QPixmap scaled = icon.pixmap(QSize(16, 16), scale);
            const int device = static_cast<int>(16 * scale);
            EXPECT_EQ(scaled.size(), QSize(device, device)) << scale;
            const QImage direct = icon.pixmap(QSize(device, device), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
            EXPECT_EQ(scaled.toImage().convertToFormat(QImage::Format_ARGB32), direct) << scale;
        }
    }
}

// In the dark skin the controls themselves stand out, as drawn: a row's
// check box checked and unchecked, a check box of the window, the keyboard
// focus on a button (3 to 1 for controls), and disabled text (4.5 to 1).
TEST_F(Themes, TheDarkSkinsControlsAndFocusStandOut) {
    make();
    AddAndWait(*window, {QString::fromStdString(Clip("evening walk.mp4"))});
    AddAndWait(*window, {QString::fromStdString(Clip("night sky.mp4"))});
    window->SelectSkin(kDarkSkin);
    window->lvFiles->Row(1)->setCheckState(colSource, Qt::Unchecked);
    window->lvFiles->clearSelection();
    window->lvFiles->setCurrentItem(nullptr);
    QApplication::processEvents();
    const QImage list = window->lvFiles->viewport()->grab().toImage();
    for (int row : {0, 1}) {
        SCOPED_TRACE(row == 0 ? "checked row" : "unchecked row");
        const QRect cell = window->lvFiles->visualRect(window->lvFiles->model()->index(row, colSource));
        const QRect box(cell.left() + 1, cell.top() + 1, std::min(cell.height() + 4, cell.width()) - 2, cell.height() - 2);
        EXPECT_GE(strongestContrast(list, box), 3.0);
    }
    const auto* mute = window->findChild<QCheckBox*>(QString(), Qt::FindChildrenRecursively);
    ASSERT_NE(mute, nullptr);
    const QImage unchecked = const_cast<QCheckBox*>(mute)->grab().toImage();
    EXPECT_GE(strongestContrast(unchecked, QRect(0, 0, std::min(20, unchecked.width()), unchecked.height())), 3.0)
        << mute->text().toStdString() << " (its box)";

    auto* button = window->findChild<QPushButton*>(QString(), Qt::FindChildrenRecursively);
    ASSERT_NE(button, nullptr);
    window->activateWindow();
    button->clearFocus();
    QApplication::processEvents();
    const QColor plainEdge = button->grab().toImage().pixelColor(1, button->height() / 2);
    button->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    ASSERT_TRUE(button->hasFocus());
    const QImage focused = button->grab().toImage();
    const QColor focusEdge = focused.pixelColor(1, focused.height() / 2);
    EXPECT_NE(focusEdge, plainEdge) << "the focus shows";
    EXPECT_GE(ContrastRatio(focusEdge, SkinColours(kDarkSkin).ground), 3.0) << focusEdge.name().toStdString();

    const QPalette p = QApplication::palette();
    for (QPalette::ColorRole ground : {QPalette::Window, QPalette::Base})
        EXPECT_GE(ContrastRatio(p.color(QPalette::Disabled, QPalette::Text), p.color(ground)), 4.5);
    EXPECT_GE(ContrastRatio(SkinColours(kDarkSkin).disabled, SkinColours(kDarkSkin).readOnlyBase), 4.5)
        << "a disabled button's text";
    window->SelectSkin(0);
}
