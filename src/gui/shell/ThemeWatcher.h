// SPDX-License-Identifier: GPL-2.0-or-later
// Whether the desktop prefers dark windows: the freedesktop appearance
// setting "color-scheme" read over D-Bus from the settings portal, and
// followed while the program runs (the portal's SettingChanged signal).
// Without a portal the answer comes from the environment (GTK_THEME ending
// in ":dark") or from the desktop's own palette the program started with.
//
//   TThemeWatcher theme;                 // reads the session bus
//   theme.PrefersDark();
//   connect(&theme, &TThemeWatcher::changed, ...);
#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

#include <optional>

namespace kolmo {

class TThemeWatcher : public QObject {
    Q_OBJECT
public:
    explicit TThemeWatcher(QObject* parent = nullptr);

    // Asks the portal on this bus and follows its changes from now on.
    void Watch(const QDBusConnection& bus);
    bool PrefersDark() const;
    // What the portal said: true for dark; nothing when it could not be asked.
    std::optional<bool> PortalAnswer() const { return portal_; }

    // "color-scheme": 1 prefers dark, 0 (no preference) and 2 light.
    static bool IsDarkScheme(uint value) { return value == 1; }
    // Without a portal: GTK_THEME, else whether the palette's window is dark.
    static bool FallbackPrefersDark();

signals:
    void changed(bool prefersDark);

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    std::optional<bool> portal_;
};

}  // namespace kolmo
