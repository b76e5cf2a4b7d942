#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// The service manager's end of NOTIFY_SOCKET: a datagram socket bound to a path, as systemd
// hands one to a Type=notify service. Each datagram is one notification.
class NotifySocket {
public:
    explicit NotifySocket(const QString &path) : FPath(path.toLocal8Bit())
    {
        FSocket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (FSocket >= 0 && std::size_t(FPath.size()) < sizeof address.sun_path) {
            std::memcpy(address.sun_path, FPath.constData(), std::size_t(FPath.size()));
            FBound = ::bind(FSocket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        }
    }
    ~NotifySocket()
    {
        if (FSocket >= 0)
            ::close(FSocket);
    }
    NotifySocket(const NotifySocket &) = delete;
    NotifySocket &operator=(const NotifySocket &) = delete;

    bool Bound() const { return FBound; }
    // For NOTIFY_SOCKET.
    const QByteArray &Path() const { return FPath; }

    // The notifications that arrived since the last call, oldest first; never waits.
    QStringList Take()
    {
        QStringList messages;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::recv(FSocket, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0)
            messages.append(QString::fromUtf8(buffer, qsizetype(n)));
        return messages;
    }

private:
    QByteArray FPath;
    int FSocket = -1;
    bool FBound = false;
};
