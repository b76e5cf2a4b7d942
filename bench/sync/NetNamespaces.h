#pragma once

#include "support/StopProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

// A LAN for the wall on one machine: every display in a network namespace of its own, with one tap
// device at 10.77.0.<k+1>/24, loopback up and a route for multicast (224.0.0.0/4) through the tap.
// Each tap hangs on a vde_switch of its own (run inside the namespace, so the tap is made there),
// and each of these switches is wired to one hub through a wirefilter that delays what goes *to*
// its display by D ms plus a random part of up to J ms, each frame on its own (-N: frames may
// overtake each other). So every direction between two displays crosses exactly one delay of its
// own, as on a jittery link. Names carry this process's ID, so a second wall beside this one gets
// namespaces and taps of its own; the switches' sockets live in a temporary folder. Everything is
// taken down again by the destructor, also when Start failed half way.
class NetNamespaces {
public:
    // Why the namespaces cannot be made on this machine (not root, vde2 missing); empty when they can.
    static QString Unavailable()
    {
        if (::geteuid() != 0)
            return QStringLiteral("--netns needs root (network namespaces and tap devices)");
        for (const char *tool : {"ip", "vde_switch", "wirefilter"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return QStringLiteral("--netns needs %1: run scripts/bootstrap (package %2)")
                    .arg(QLatin1String(tool),
                         QLatin1String(std::strcmp(tool, "ip") == 0 ? "iproute2" : "vde2"));
        return {};
    }

    NetNamespaces(int count, int delayUs, int jitterUs)
        : FCount(count), FDelayUs(delayUs), FJitterUs(jitterUs)
    {
    }
    ~NetNamespaces()
    {
        for (auto &process : FProcesses)
            StopProcess(*process);
        FProcesses.clear();
        for (const QString &name : FMade)
            if (QString error = Ip({QStringLiteral("netns"), QStringLiteral("del"), name}); !error.isEmpty())
                std::fprintf(stderr, "%s\n", qPrintable(error));
    }
    NetNamespaces(const NetNamespaces &) = delete;
    NetNamespaces &operator=(const NetNamespaces &) = delete;

    // Makes the namespaces, the switches, the wires and the taps; empty on success, else what failed.
    QString Start()
    {
        if (!FSockets.isValid())
            return QStringLiteral("cannot make a temporary folder for the switches' sockets");
        if (QString error = Spawn(QStringLiteral("vde_switch"),
                                  {QStringLiteral("-sock"), Socket(-1), QStringLiteral("-hub")});
            !error.isEmpty())
            return error;
        if (QString error = WaitFor(Socket(-1) + QStringLiteral("/ctl")); !error.isEmpty())
            return error;
        for (int k = 0; k < FCount; ++k) {
            const QString ns = Name(k);
            if (QString error = Ip({QStringLiteral("netns"), QStringLiteral("add"), ns}); !error.isEmpty())
                return error;
            FMade << ns;
            if (QString error = Ip({QStringLiteral("-n"), ns, QStringLiteral("link"), QStringLiteral("set"),
                                    QStringLiteral("lo"), QStringLiteral("up")});
                !error.isEmpty())
                return error;
            if (QString error =
                    Spawn(QStringLiteral("ip"),
                          {QStringLiteral("netns"), QStringLiteral("exec"), ns, QStringLiteral("vde_switch"),
                           QStringLiteral("-sock"), Socket(k), QStringLiteral("-tap"), Tap(k)});
                !error.isEmpty())
                return error;
            if (QString error = WaitFor(Socket(k) + QStringLiteral("/ctl")); !error.isEmpty())
                return error;
            QStringList wire{QStringLiteral("-v"), Socket(k) + u':' + Socket(-1), QStringLiteral("-N")};
            if (FDelayUs > 0 || FJitterUs > 0)
                wire << QStringLiteral("-d")
                     << QStringLiteral("RL%1+%2U")
                            .arg((FDelayUs + FJitterUs / 2.0) / 1000.0, 0, 'f', 3)
                            .arg(FJitterUs / 2000.0, 0, 'f', 3);
            if (QString error = Spawn(QStringLiteral("wirefilter"), wire); !error.isEmpty())
                return error;
            const QString address = Address(k) + QStringLiteral("/24");
            for (const QStringList &args :
                 {QStringList{QStringLiteral("addr"), QStringLiteral("add"), address, QStringLiteral("dev"),
                              Tap(k)},
                  QStringList{QStringLiteral("link"), QStringLiteral("set"), Tap(k), QStringLiteral("up")},
                  QStringList{QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("224.0.0.0/4"),
                              QStringLiteral("dev"), Tap(k)}})
                if (QString error = Ip(QStringList{QStringLiteral("-n"), ns} + args); !error.isEmpty())
                    return error;
        }
        return {};
    }

    int Count() const { return FCount; }
    QString Name(int k) const { return QStringLiteral("orvwall-%1-%2").arg(::getpid()).arg(k + 1); }
    QString Tap(int k) const { return QStringLiteral("orvw%1t%2").arg(::getpid()).arg(k + 1); }
    static QString Address(int k) { return QStringLiteral("10.77.0.%1").arg(k + 1); }

    // Runs `work` on a thread of its own inside namespace k: the sockets it makes belong to that
    // namespace for their whole life, whichever thread uses them later. Empty on success.
    QString RunInside(int k, const std::function<void()> &work) const
    {
        QString error;
        std::thread([&] {
            const QByteArray path = QStringLiteral("/run/netns/%1").arg(Name(k)).toLocal8Bit();
            const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
                error = QStringLiteral("cannot enter %1: %2")
                            .arg(Name(k), QString::fromLocal8Bit(std::strerror(errno)));
            } else {
                try {
                    work();
                } catch (const std::exception &e) {
                    error = QStringLiteral("in %1: %2").arg(Name(k), QString::fromLocal8Bit(e.what()));
                }
            }
            if (fd >= 0)
                ::close(fd);
        }).join();
        return error;
    }

    // The packets that went out of and came into display k's tap so far; nullopt when unreadable.
    std::optional<std::pair<qint64, qint64>> Packets(int k) const
    {
        QProcess ip;
        ip.start(QStringLiteral("ip"),
                 {QStringLiteral("-n"), Name(k), QStringLiteral("-s"), QStringLiteral("-j"),
                  QStringLiteral("link"), QStringLiteral("show"), Tap(k)});
        if (!ip.waitForFinished(10000) || ip.exitCode() != 0)
            return std::nullopt;
        const QJsonArray links = QJsonDocument::fromJson(ip.readAllStandardOutput()).array();
        if (links.isEmpty())
            return std::nullopt;
        const QJsonObject stats = links.first()[QLatin1String("stats64")].toObject();
        return std::pair(qint64(stats[QLatin1String("tx")][QLatin1String("packets")].toDouble()),
                         qint64(stats[QLatin1String("rx")][QLatin1String("packets")].toDouble()));
    }

    // Round trips in ms of `count` UDP datagrams from display `from` to display `to` and back, over
    // the wire alone (nothing else answers there); empty when the sockets could not be made.
    std::vector<double> RoundTrips(int from, int to, int count) const
    {
        int echo = -1;
        int probe = -1;
        const auto open = [](int &fd, const QString &address) {
            fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in at = At(address, 0);
            const timeval wait{1, 0};
            if (fd >= 0 && (::bind(fd, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0 ||
                            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0)) {
                ::close(fd);
                fd = -1;
            }
        };
        std::vector<double> trips;
        if (RunInside(to, [&] { open(echo, Address(to)); }).isEmpty() && echo >= 0 &&
            RunInside(from, [&] { open(probe, Address(from)); }).isEmpty() && probe >= 0) {
            sockaddr_in target{};
            socklen_t length = sizeof target;
            ::getsockname(echo, reinterpret_cast<sockaddr *>(&target), &length);
            std::thread answer([echo, count] {
                char byte;
                sockaddr_in from{};
                for (int i = 0; i < count; ++i) {
                    socklen_t size = sizeof from;
                    if (::recvfrom(echo, &byte, 1, 0, reinterpret_cast<sockaddr *>(&from), &size) != 1)
                        return;
                    ::sendto(echo, &byte, 1, 0, reinterpret_cast<const sockaddr *>(&from), size);
                }
            });
            for (int i = 0; i < count; ++i) {
                const char byte = char(i);
                char back = 0;
                const auto sent = std::chrono::steady_clock::now();
                if (::sendto(probe, &byte, 1, 0, reinterpret_cast<const sockaddr *>(&target),
                             sizeof target) != 1 ||
                    ::recv(probe, &back, 1, 0) != 1)
                    break;
                trips.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent)
                        .count());
                QThread::msleep(20);
            }
            answer.join();
        }
        for (int fd : {echo, probe})
            if (fd >= 0)
                ::close(fd);
        return trips;
    }

private:
    static sockaddr_in At(const QString &address, int port)
    {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        ::inet_pton(AF_INET, address.toLatin1().constData(), &at.sin_addr);
        at.sin_port = htons(uint16_t(port));
        return at;
    }

    // The control folder of display k's switch; -1: the hub's.
    QString Socket(int k) const
    {
        return QDir(FSockets.path())
            .filePath(k < 0 ? QStringLiteral("hub") : QStringLiteral("switch%1").arg(k + 1));
    }

    static QString Ip(const QStringList &args)
    {
        QProcess ip;
        ip.setProcessChannelMode(QProcess::MergedChannels);
        ip.start(QStringLiteral("ip"), args);
        if (!ip.waitForFinished(10000) || ip.exitStatus() != QProcess::NormalExit || ip.exitCode() != 0)
            return QStringLiteral("ip %1: %2")
                .arg(args.join(u' '), QString::fromLocal8Bit(ip.readAll()).trimmed());
        return {};
    }

    // A vde process for the life of this object; its console (stdin) stays open, as both programs
    // end when it closes. Its output goes to a log beside the sockets.
    QString Spawn(const QString &program, const QStringList &args)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->setStandardOutputFile(
            QDir(FSockets.path()).filePath(QStringLiteral("vde%1.log").arg(FProcesses.size() + 1)));
        process->start(program, args);
        if (!process->waitForStarted(10000))
            return QStringLiteral("%1 did not start").arg(program);
        FProcesses.push_back(std::move(process));
        return {};
    }

    // Waits for a switch's control socket; the switch's log when it does not come within 10 s.
    QString WaitFor(const QString &path) const
    {
        for (int i = 0; i < 1000; ++i) {
            if (QFile::exists(path))
                return {};
            if (FProcesses.back()->state() != QProcess::Running)
                break;
            QThread::msleep(10);
        }
        QFile log(QDir(FSockets.path()).filePath(QStringLiteral("vde%1.log").arg(FProcesses.size())));
        const QString said =
            log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()).trimmed() : QString();
        return QStringLiteral("the switch at %1 did not come up: %2").arg(path, said);
    }

    int FCount;
    int FDelayUs;
    int FJitterUs;
    QTemporaryDir FSockets;
    QStringList FMade; // the namespaces made so far
    std::vector<std::unique_ptr<QProcess>> FProcesses;
};
