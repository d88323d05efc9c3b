// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/shell/ThemeWatcher.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QGuiApplication>
#include <QPalette>

namespace kolmo {

namespace {

const char* const kService = "org.freedesktop.portal.Desktop";
const char* const kPath = "/org/freedesktop/portal/desktop";
const char* const kInterface = "org.freedesktop.portal.Settings";
const char* const kGroup = "org.freedesktop.appearance";
const char* const kKey = "color-scheme";
constexpr int kAnswerWithinMs = 500;  // a slow bus must not hold up the start

// The portal wraps the value in a variant (Read wraps it twice).
std::optional<uint> schemeOf(QVariant value) {
    // Unwraps to any depth, so the same function serves Read's reply and the signal's value.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    // A value that is no number must give nothing, not 0, which would count as a light preference.
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    return ok ? std::optional<uint>(scheme) : std::nullopt;
}

// The desktop's palette as it was before any skin replaced it.
const QPalette& startingPalette() {
    // Taken at the first call only, so that call must come before ApplySkin sets the application's
    // palette; the constructor below makes it.
    static const QPalette kPalette = QGuiApplication::palette();
    return kPalette;
}

}  // namespace

TThemeWatcher::TThemeWatcher(QObject* parent) : QObject(parent) { startingPalette(); }

// May block for up to kAnswerWithinMs. It does not emit changed for the value it reads, so callers
// ask PrefersDark() afterwards.
void TThemeWatcher::Watch(const QDBusConnection& bus) {
    if (!bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Read");
    call << QString(kGroup) << QString(kKey);
    const QDBusMessage reply = QDBusConnection(bus).call(call, QDBus::Block, kAnswerWithinMs);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        if (const auto scheme = schemeOf(reply.arguments().first())) portal_ = IsDarkScheme(*scheme);
    // Subscribed even when the read failed, so a later signal can still supply the answer. The
    // slot is looked up by its text signature, which must match settingChanged.
    QDBusConnection(bus).connect(kService, kPath, kInterface, "SettingChanged", this,
                                 SLOT(settingChanged(QString, QString, QDBusVariant)));
}

bool TThemeWatcher::PrefersDark() const { return portal_ ? *portal_ : FallbackPrefersDark(); }

bool TThemeWatcher::FallbackPrefersDark() {
    const QString gtkTheme = qEnvironmentVariable("GTK_THEME");
    // A GTK_THEME that is set decides alone: "Adwaita:dark" is dark, "Adwaita" is light whatever
    // the palette.
    if (!gtkTheme.isEmpty()) return gtkTheme.endsWith(":dark", Qt::CaseInsensitive);
    return startingPalette().color(QPalette::Window).lightness() < 128;
}

void TThemeWatcher::settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    // The signal reports other settings as well.
    if (group != kGroup || key != kKey) return;
    const auto scheme = schemeOf(value.variant());
    if (!scheme) return;
    const bool dark = IsDarkScheme(*scheme);
    // An empty portal_ equals neither true nor false, so a first answer is announced. A change
    // from 0 to 2 stays light and emits nothing.
    if (portal_ == dark) return;
    portal_ = dark;
    emit changed(dark);
}

}  // namespace kolmo
