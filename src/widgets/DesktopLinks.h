// SPDX-License-Identifier: GPL-2.0-or-later
// Opening folders and web pages on the desktop. Windows hold the opener as a
// function (the desktop's handler by default) so that tests can see what
// would have been opened.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <string>

namespace kolmo {

using TOpenUrl = std::function<void(const QUrl&)>;

// An http or https address with a host.
bool IsWebAddress(const QString& address);

// Opens the address when it is a web address; false (nothing opened) otherwise.
bool OpenWebAddress(const TOpenUrl& open, const QString& address);
bool OpenWebAddress(const TOpenUrl& open, const std::string& address);

// Makes the folder when missing and shows it in the file manager.
void OpenFolder(const TOpenUrl& open, const std::string& folder);

}  // namespace kolmo
