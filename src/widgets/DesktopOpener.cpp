// SPDX-License-Identifier: GPL-2.0-or-later
#include "widgets/DesktopOpener.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>

#include "services/StopSignals.h"

namespace kolmo {

// Runs the launcher once per request as a child process and reports failure through a signal,
// whose url and reason ShowNothingOpened can put before the user. Each process object belongs to
// the opener and is released once it has ended or failed to start. The opener must outlive its
// launches, because destroying a QProcess kills a program still running.
TDesktopOpener::TDesktopOpener(QObject* parent, QString launcher) : QObject(parent), launcher_(std::move(launcher)) {}

void TDesktopOpener::Open(const QUrl& url) {
    auto* process = new QProcess(this);
    process->setProgram(launcher_);
    process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString()});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Both handlers are connected before start(), which may already report a failure.
    connect(process, &QProcess::errorOccurred, this, [this, process, url](QProcess::ProcessError error) {
        // Other errors are left to finished, so a crash is not reported twice. After FailedToStart
        // no finished signal comes, so this branch must release the process itself.
        if (error != QProcess::FailedToStart) return;
        emit failed(url, tr("there is no program here that hands it to the desktop (%1 is missing)").arg(launcher_));
        process->deleteLater();
    });
    connect(process, &QProcess::finished, this, [this, process, url](int status, QProcess::ExitStatus how) {
        // The exit status means something only after a normal exit, so a crash counts as failure
        // whatever its status.
        if (how != QProcess::NormalExit || status != 0)
            emit failed(url, tr("no program on this desktop opens it (%1 ended with status %2)").arg(launcher_).arg(status));
        process->deleteLater();
    });
    const TSignalsForLaunch launch;  // what it starts takes Ctrl-C and termination as usual
    process->start();
}

QString ShownAddress(const QUrl& url) { return url.isLocalFile() ? url.toLocalFile() : url.toString(); }

void ShowNothingOpened(QWidget* window, const QUrl& url, const QString& reason) {
    const QString address = ShownAddress(url);
    auto* box = new QMessageBox(QMessageBox::Warning, QObject::tr("Nothing opened it"),
                                QObject::tr("%1 could not be opened: %2.").arg(address, reason), QMessageBox::Close,
                                window);
    box->setObjectName("NothingOpened");
    box->setInformativeText(QObject::tr("Copy it to open it yourself."));
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton* copy = box->addButton(QObject::tr("&Copy"), QMessageBox::ActionRole);
    copy->setObjectName("btnCopy");
    // Captures the address by value, since the box outlives this call.
    QObject::connect(copy, &QPushButton::clicked, box, [address] { QGuiApplication::clipboard()->setText(address); });
    // open() returns at once, so the box lives on the heap and frees itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}  // namespace kolmo
