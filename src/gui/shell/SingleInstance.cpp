// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/shell/SingleInstance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kolmo {

namespace {

constexpr int kConnectMs = 1000;
constexpr int kWriteMs = 3000;

// A real folder (not a link to one) of this user that nobody else may enter.
bool IsPrivateFolder(const std::string& path, std::string& problem) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        problem = path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISLNK(st.st_mode))
        problem = path + " is a symbolic link";
    else if (!S_ISDIR(st.st_mode))
        problem = path + " is not a folder";
    else if (st.st_uid != ::getuid())
        problem = path + " belongs to another user";
    else if ((st.st_mode & 077) != 0)
        problem = path + " is open to other users";
    else
        return true;
    return false;
}

// The other end of a connected local socket runs as this user.
bool PeerIsThisUser(qintptr descriptor) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (descriptor < 0 || ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return false;
    return peer.uid == ::getuid();
}

// A window of this user answers at the name.
bool WindowAnswers(const QString& name) {
    QLocalSocket socket;
    socket.connectToServer(name);
    return socket.waitForConnected(kConnectMs) && PeerIsThisUser(socket.socketDescriptor());
}

// Removes what is at the name when it is a socket, nothing else.
bool RemoveSocketFile(const QString& name) {
    const QByteArray path = QFile::encodeName(name);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) return errno == ENOENT;
    return S_ISSOCK(st.st_mode) && ::unlink(path.constData()) == 0;
}

}  // namespace

std::string InstanceFolder(std::string& problem) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string ignored;
    if (runtime != nullptr && runtime[0] == '/' && IsPrivateFolder(runtime, ignored)) return runtime;
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    const std::string folder = base + "/kolmo-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        problem = "cannot make " + folder + ": " + std::strerror(errno);
        return {};
    }
    if (!IsPrivateFolder(folder, problem)) return {};
    return folder;
}

QString InstanceName(const QString& settingsFolder) {
    std::string problem;
    const std::string folder = InstanceFolder(problem);
    if (folder.empty()) {
        std::fprintf(stderr, "No private folder for the window's socket (%s): this window runs on its own.\n",
                     problem.c_str());
        return {};
    }
    // One folder reached through a symbolic link or by its own name is one instance.
    const QString real = QFileInfo(settingsFolder).canonicalFilePath();
    const QString settings = real.isEmpty() ? settingsFolder : real;
    const QByteArray hash = QCryptographicHash::hash(settings.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QString::fromStdString(folder) + "/kolmo-" + QString::fromLatin1(hash.left(16));
}

TSingleInstance::TSingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {
    connect(&server_, &QLocalServer::newConnection, this, &TSingleInstance::accept);
}

bool TSingleInstance::HandOver(const QStringList& files) const {
    if (name_.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(kConnectMs)) return false;
    if (!PeerIsThisUser(socket.socketDescriptor())) {
        std::fprintf(stderr, "Another user's program answers at %s: the files are not handed to it.\n",
                     qPrintable(name_));
        socket.abort();
        return false;
    }
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out << files;
    socket.write(message);
    if (!socket.waitForBytesWritten(kWriteMs)) return false;
    socket.disconnectFromServer();
    return socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(kWriteMs);
}

bool TSingleInstance::Listen() {
    if (name_.isEmpty()) return false;
    // The folder is closed to others already; the socket needs no rights of its own.
    server_.setSocketOptions(QLocalServer::NoOptions);
    if (server_.listen(name_)) return true;
    // A window of this user that started meanwhile keeps the name; a socket
    // nobody of this user answers at was left by a window that ended.
    if (WindowAnswers(name_) || !RemoveSocketFile(name_)) return false;
    return server_.listen(name_);
}

// The message is complete once the sender has let go of the connection.
void TSingleInstance::accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        if (!PeerIsThisUser(socket->socketDescriptor())) {
            std::fprintf(stderr, "A program of another user connected to %s: ignored.\n", qPrintable(name_));
            socket->abort();
            socket->deleteLater();
            continue;
        }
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
