/*
 * Wraps Qt's event delivery: an exception that leaves an event handler is shown to the user,
 * FFmpegException as a warning and other std::exception types as an error, and the event then
 * counts as unhandled.
 */
#include "gui/Application.h"

#include <exception>

#include "engine/FFmpegException.h"
#include "widgets/Messages.h"

namespace kolmo {

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const FFmpegException& e) {
        TMessages::Current().Warning(activeWindow(), applicationDisplayName(),
                                     ExceptionMessageText(QString::fromStdString(e.what())));
    } catch (const std::exception& e) {
        TMessages::Current().Error(activeWindow(), applicationDisplayName(),
                                   ExceptionMessageText(QString::fromStdString(e.what())));
    }
    return false;
}

}  // namespace kolmo
