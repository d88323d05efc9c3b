// SPDX-License-Identifier: GPL-2.0-or-later
#include "widgets/DesktopLinks.h"

#include <filesystem>

namespace kolmo {

bool IsWebAddress(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == "http" || url.scheme() == "https") && !url.host().isEmpty();
}

bool OpenWebAddress(const TOpenUrl& open, const QString& address) {
    if (!IsWebAddress(address)) return false;
    open(QUrl(address, QUrl::StrictMode));
    return true;
}

bool OpenWebAddress(const TOpenUrl& open, const std::string& address) {
    return OpenWebAddress(open, QString::fromStdString(address));
}

void OpenFolder(const TOpenUrl& open, const std::string& folder) {
    std::error_code ec;
    // The error_code overload reports failure without throwing, and the folder goes to the opener
    // either way.
    std::filesystem::create_directories(folder, ec);
    open(QUrl::fromLocalFile(QString::fromStdString(folder)));
}

}  // namespace kolmo
