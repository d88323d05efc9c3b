#include "gui/shell/QtMainThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include "services/MainThread.h"

namespace kolmo {

void InstallQtMainThread() {
    MainThread::Install(
        [] {
            // Any thread: ask the event loop to serve what is waiting.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] { MainThread::ProcessPending(); },
                                      Qt::QueuedConnection);
        },
        [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
}

}  // namespace kolmo
