// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/window/WindowGeometry.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QScreen>
#include <QSplitter>

#include <algorithm>

#include "app/settings/IniFile.h"

namespace kolmo {

namespace {

// Carries window, column and split state between Qt's opaque byte arrays and base64 text in one
// settings section. Saving writes the three values in a single call, and restoring decodes each
// under the same key. Only the window itself has a computed fallback; columns and split keep the
// layout they already have.
const char* const kSection = "settings";
const QSize kComfortable(1180, 680);  // the list, the preview and the options side by side
constexpr int kFrameRoom = 48;        // title bar and frame

QByteArray stored(const IniFile& settings, const char* key) {
    return QByteArray::fromBase64(QByteArray::fromStdString(settings.ReadString(kSection, key, "")));
}

std::pair<std::string, std::string> value(const char* key, const QByteArray& state) {
    return {key, state.toBase64().toStdString()};
}

}  // namespace

// Half the frame allowance comes off the width and all of it off the height: a free area of
// 1366x728 gives min(1180, 1342) by min(680, 680), so 1180x680. An empty area means that no screen
// is known.
QSize DefaultWindowSize(const QRect& available) {
    if (available.isEmpty()) return kComfortable;
    return {std::min(kComfortable.width(), available.width() - kFrameRoom / 2),
            std::min(kComfortable.height(), available.height() - kFrameRoom)};
}

void RestoreWindowGeometry(QMainWindow& window, QHeaderView& columns, QSplitter& split, const IniFile& settings) {
    // restoreGeometry returns false for data it cannot use, so a damaged value ends here too.
    if (!window.restoreGeometry(stored(settings, "WindowGeometry"))) {
        const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
        const QRect available = screen ? screen->availableGeometry() : QRect();
        window.resize(DefaultWindowSize(available));
        // Has to follow the resize, since rect().center() depends on the new size.
        if (!available.isEmpty()) window.move(available.center() - window.rect().center());
    }
    if (const QByteArray state = stored(settings, "ListColumns"); !state.isEmpty()) columns.restoreState(state);
    if (const QByteArray state = stored(settings, "ListSplit"); !state.isEmpty()) split.restoreState(state);
}

void SaveWindowGeometry(const QMainWindow& window, const QHeaderView& columns, const QSplitter& split,
                        IniFile& settings) {
    settings.WriteStrings(kSection, {value("WindowGeometry", window.saveGeometry()),
                                     value("ListColumns", columns.saveState()),
                                     value("ListSplit", split.saveState())});
}

}  // namespace kolmo
