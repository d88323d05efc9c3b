// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/shell/Application.h"

#include <exception>

#include "app/settings/LibraryCheck.h"
#include "widgets/Messages.h"

namespace kolmo {

// Hands each event to Qt inside a try block, so that a standard exception from a handler ends in a
// message box, a warning for media library errors and an error otherwise, and the event counts as
// not handled.
bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        const QString text = ExceptionMessageText(QString::fromStdString(e.what()));
        if (IsMediaLibraryError(e))
            TMessages::Current().Warning(activeWindow(), applicationDisplayName(), text);
        else
            TMessages::Current().Error(activeWindow(), applicationDisplayName(), text);
    }
    return false;
}

}  // namespace kolmo
