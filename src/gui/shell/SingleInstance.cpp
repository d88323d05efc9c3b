#include "gui/shell/SingleInstance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFileInfo>
#include <QLocalSocket>

#include <unistd.h>

namespace kolmo {

namespace {

constexpr int kConnectMs = 1000;
constexpr int kWriteMs = 3000;

}  // namespace

QString InstanceName(const QString& settingsFolder) {
    // One folder reached through a symbolic link or by its own name is one instance.
    const QString real = QFileInfo(settingsFolder).canonicalFilePath();
    const QString folder = real.isEmpty() ? settingsFolder : real;
    const QByteArray hash = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QString("kolmo-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash.left(16)));
}

TSingleInstance::TSingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {
    connect(&server_, &QLocalServer::newConnection, this, &TSingleInstance::accept);
}

bool TSingleInstance::HandOver(const QStringList& files) const {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(kConnectMs)) return false;
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out << files;
    socket.write(message);
    if (!socket.waitForBytesWritten(kWriteMs)) return false;
    socket.disconnectFromServer();
    return socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(kWriteMs);
}

bool TSingleInstance::Listen() {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (server_.listen(name_)) return true;
    // Nobody answered at HandOver: what is left is a dead window's socket.
    QLocalServer::removeServer(name_);
    return server_.listen(name_);
}

// The message is complete once the sender has let go of the connection.
void TSingleInstance::accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        const auto finish = [this, socket] {
            QStringList files;
            QDataStream in(socket->readAll());
            in >> files;
            socket->deleteLater();
            if (in.status() == QDataStream::Ok) emit filesReceived(files);
        };
        if (socket->state() == QLocalSocket::UnconnectedState)
            finish();
        else
            connect(socket, &QLocalSocket::disconnected, this, finish);
    }
}

}  // namespace kolmo
