// SPDX-License-Identifier: GPL-2.0-or-later
// A tiny HTTP server on 127.0.0.1 for tests: every request gets the answer
// it was told to give, or no answer at all (the connection stays open).
#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace kolmo::guitest {

class TLocalHttpServer : public QTcpServer {
public:
    TLocalHttpServer() {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                ++connections;
                held_ << socket;
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
            }
        });
    }

    QString Address(const QString& file = "update.xml") const {
        return QString("http://127.0.0.1:%1/%2").arg(serverPort()).arg(file);
    }

    bool silent = false;  // read requests, never answer
    QByteArray body;
    int status = 200;
    int connections = 0;

private:
    void answer(QTcpSocket* socket) {
        request_ += socket->readAll();
        if (silent || !request_.contains("\r\n\r\n")) return;
        socket->write("HTTP/1.1 " + QByteArray::number(status) + " OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n");
        socket->write(body);
        socket->disconnectFromHost();
        request_.clear();
    }

    QByteArray request_;
    QList<QPointer<QTcpSocket>> held_;
};

}  // namespace kolmo::guitest
