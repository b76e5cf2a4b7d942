#pragma once

#include "BlockCode.h"
#include "JitterRelay.h"
#include "NetNamespaces.h"
#include "ScreenGrabber.h"
#include "support/LoopbackHttpServer.h"
#include "support/StopProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// A wall of displays on one machine: an Xvfb with one 640 x 360 screen per display, and on each
// screen the real program with folders, settings and a loopback content server of its own, all
// playing the same playlist of coded pictures and the coded clip (BlockCode). With a group, each
// display's [Sync] section names the group and lists the others as peers on 127.0.0.1 (each its
// own UDP port, no multicast); with wrong clocks each runs under libfaketime with a wall clock of
// its own, seconds off and up to 100 ppm fast or slow, and its monotonic clock moved alike (with
// the futex shim, FutexClockShim.cpp, for the waits libfaketime misses). A thread grabs every
// screen back to back as fast as the X server answers (ScreenGrabber) and keeps the rounds.
// With Netns each display runs in a network namespace of its own (NetNamespaces) and the group
// goes by multicast over the wire between them, the settings' defaults (no Peers); its content
// server listens inside its namespace, and the X server's socket file reaches it there.
class TSyncWall {
public:
    struct TOptions {
        int Displays = 2;
        bool Group = true;
        bool WrongClocks = true;
        int Pictures = 6;      // of 2 s each, then the clip
        int ClipSeconds = 300; // 0: no clip
        int PeriodUs = 1000;   // the grab thread's pause between rounds
        int StaggerMs = 0;     // between one display's start and the next one's
        // A network between the displays (JitterRelay, or the wire between the namespaces with
        // Netns): every message delayed by DelayUs plus up to JitterUs; both 0 without Netns:
        // straight over loopback.
        int DelayUs = 0;
        int JitterUs = 0;
        bool Netns = false;
    };
    using TRound = ScreenGrabber::TRound;
    using Clock = ScreenGrabber::Clock;

    // Where the layout page puts the player on every screen.
    static QRect Place() { return QRect(40, 22, 560, 315); }

    static QString FakeTimeLibrary()
    {
        return QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");
    }

    // The pictures and the clip in `dir`; empty on success, else what failed.
    static QString MakeContent(const QString &dir, int pictures, int clipSeconds)
    {
        for (int i = 1; i <= pictures; ++i)
            if (QString error = BlockCode::MakePicture(dir, i); !error.isEmpty())
                return error;
        return clipSeconds > 0 ? BlockCode::MakeClip(dir, clipSeconds) : QString();
    }

    // `shim`: the futex shim's library (FutexClockShim.cpp), needed with wrong clocks.
    TSyncWall(const QString &content, const QString &program, const QString &shim, TOptions options)
        : FContent(content), FProgram(program), FShim(shim), FOptions(options)
    {
    }
    ~TSyncWall()
    {
        StopGrabbing();
        for (auto &display : FDisplays)
            StopProcess(display->Player);
        FDisplays.clear();
        StopProcess(FXvfb);
    }
    TSyncWall(const TSyncWall &) = delete;
    TSyncWall &operator=(const TSyncWall &) = delete;

    // Starts the X server, the servers and the programs; empty on success, else what failed.
    QString Start()
    {
        QStringList args{QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp"), QStringLiteral("-noreset")};
        for (int k = 0; k < FOptions.Displays; ++k)
            args << QStringLiteral("-screen") << QString::number(k) << QStringLiteral("640x360x24");
        FXvfb.start(QStringLiteral("Xvfb"), args);
        if (!FXvfb.waitForStarted(10000))
            return QStringLiteral("Xvfb did not start");
        QByteArray number;
        for (int i = 0; i < 200 && !number.contains('\n'); ++i) {
            FXvfb.waitForReadyRead(100);
            number += FXvfb.readAllStandardOutput();
        }
        if (!number.contains('\n'))
            return QStringLiteral("Xvfb did not say its display number");
        FDisplayName = QStringLiteral(":") + QString::fromLatin1(number.trimmed());

        if (FOptions.Netns) {
            FNet = std::make_unique<NetNamespaces>(FOptions.Displays, FOptions.DelayUs, FOptions.JitterUs);
            if (QString error = FNet->Start(); !error.isEmpty())
                return error;
        }
        std::vector<int> ports;
        for (int k = 0; k < FOptions.Displays; ++k)
            ports.push_back(FreeUdpPort());
        if (!FNet && (FOptions.DelayUs > 0 || FOptions.JitterUs > 0)) {
            FRelay = std::make_unique<JitterRelay>(ports, FOptions.DelayUs, FOptions.JitterUs);
            if (!FRelay->Error().isEmpty())
                return FRelay->Error();
        }
        const auto peerPort = [&](int j) {
            return FRelay ? FRelay->Port(std::size_t(j)) : ports[std::size_t(j)];
        };
        for (int k = 0; k < FOptions.Displays; ++k) {
            auto display = std::make_unique<TDisplay>();
            // The server's socket is made where the display is, so its 127.0.0.1 is the display's.
            const auto listen = [&] { display->Http = std::make_unique<LoopbackHttpServer>(); };
            if (FNet) {
                if (QString error = FNet->RunInside(k, listen); !error.isEmpty())
                    return error;
            } else {
                listen();
            }
            if (QString error = Serve(*display); !error.isEmpty())
                return error;
            QStringList peers;
            for (int j = 0; j < FOptions.Displays; ++j)
                if (j != k)
                    peers << QStringLiteral("127.0.0.1:%1").arg(peerPort(j));
            QString ini =
                QStringLiteral("[Server]\r\nAPIBaseUrl=%1\r\nSendEventFrequency=5000\r\n"
                               "PlaylistPollFrequency=600000\r\n[Player]\r\nPlayVideos=1\r\nID=wall%2\r\n")
                    .arg(QString::fromStdString(display->Http->Url("/")))
                    .arg(k + 1);
            if (FOptions.Group)
                ini += QStringLiteral("[Sync]\r\nGroup=bench-wall\r\nKey=wall-key-0123456789abcdef\r\n");
            // Over the namespaces the group's defaults: the multicast group, the one port, no peers.
            if (FOptions.Group && !FNet)
                ini += QStringLiteral("Address=\r\nPort=%1\r\nPeers=%2\r\n")
                           .arg(ports[std::size_t(k)])
                           .arg(peers.join(u','));
            if (FNet)
                ini += QStringLiteral("[Monitoring]\r\nMetricsFolder=metrics\r\n");
            if (k > 0 && FOptions.StaggerMs > 0)
                QThread::msleep(FOptions.StaggerMs);
            if (QString error = Launch(*display, k, ini); !error.isEmpty())
                return error;
            FDisplays.push_back(std::move(display));
        }
        FGrabber = std::make_unique<ScreenGrabber>(FDisplayName, Place());
        if (!FGrabber->Error().isEmpty())
            return FGrabber->Error();
        FStop = false;
        FThread = std::thread([this] { Grab(); });
        return {};
    }

    QString DisplayName() const { return FDisplayName; }
    // The namespaces, with Netns (else null).
    const NetNamespaces *Net() const { return FNet.get(); }
    // A line of display k's metrics file (with Netns) that starts with `name`; empty when none.
    QString Metric(int k, const QString &name) const
    {
        QFile file(QDir(FDisplays[std::size_t(k)]->Root.path())
                       .filePath(QStringLiteral("player/metrics/orvanta_player.prom")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n'))
            if (line.startsWith(name))
                return line;
        return {};
    }
    int Displays() const { return int(FDisplays.size()); }
    bool Running(int k) const { return FDisplays[std::size_t(k)]->Player.state() == QProcess::Running; }
    // The offset and the rate of display `k`'s clocks ("-3.0 x0.99995": 3 s behind, 50 ppm slow), as
    // libfaketime reads them; empty without wrong clocks.
    QString FakeTime(int k) const
    {
        if (!FOptions.WrongClocks)
            return {};
        static const char *const clocks[] = {"+2.7 x1.00005", "-3.0 x0.99995", "+1.3 x1.00002",
                                             "-0.8 x0.99998"};
        return QString::fromLatin1(clocks[k % 4]);
    }

    // Waits until every screen shows a code; false after `timeoutMs`.
    bool WaitUntilAllShow(int timeoutMs)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < until) {
            {
                std::lock_guard lock(FMutex);
                if (!FRounds.empty() && std::all_of(FRounds.back().Codes.begin(), FRounds.back().Codes.end(),
                                                    [](const BlockCode::TCode &c) { return c.Read(); }))
                    return true;
            }
            QThread::msleep(100);
        }
        return false;
    }
    // The last round grabbed (none before the first).
    std::optional<TRound> Latest()
    {
        std::lock_guard lock(FMutex);
        return FRounds.empty() ? std::nullopt : std::optional(FRounds.back());
    }
    std::vector<TRound> Rounds()
    {
        std::lock_guard lock(FMutex);
        return FRounds;
    }
    // The lines of the event logs display `k`'s server accepted.
    QStringList Records(int k)
    {
        TDisplay &display = *FDisplays[std::size_t(k)];
        std::lock_guard lock(display.Mutex);
        return display.Records;
    }
    // SIGKILL for display `k`, as a power cut would end it; the time it was sent.
    Clock::time_point Kill(int k)
    {
        QProcess &player = FDisplays[std::size_t(k)]->Player;
        const auto at = Clock::now();
        player.kill();
        player.waitForFinished(5000);
        return at;
    }
    void StopGrabbing()
    {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
    }
    QString GrabError() const
    {
        return FGrabFailed ? QStringLiteral("the X connection failed while grabbing") : QString();
    }

private:
    // The server's handler writes Records: they go after the server has stopped.
    struct TDisplay {
        QTemporaryDir Root;
        std::mutex Mutex;
        QStringList Records;
        std::unique_ptr<LoopbackHttpServer> Http;
        QProcess Player;
    };

    static int FreeUdpPort()
    {
        QUdpSocket socket;
        socket.bind(QHostAddress::LocalHost, 0);
        return socket.localPort();
    }

    QString Serve(TDisplay &display)
    {
        const QRect place = Place();
        const std::string layout =
            QStringLiteral("<html><body style=\"margin:0;background:#8c28c8\"><script>moveVideo(%1,%2,%3,%4);"
                           "</script></body></html>")
                .arg(place.left())
                .arg(place.top())
                .arg(place.width())
                .arg(place.height())
                .toStdString();
        const std::string base = display.Http->Url("/");
        QStringList media;
        const auto item = [&](int order, const QString &file, const char *type, int seconds) {
            media << QStringLiteral(
                         R"({"playlistid":"P1","playlistversion":"1","playlistdescription":"wall",)"
                         R"("mediaid":"M%1","order":"%1","mediaversion":"1","url":"%2media/%3",)"
                         R"("duration":%4,"volume":0,"type":"%5","description":"",)"
                         R"("startdate":null,"starttime":null,"enddate":null,"endtime":null,)"
                         R"("days":"1111111","displaytags":"","mediatags":""})")
                         .arg(order)
                         .arg(QString::fromStdString(base), file)
                         .arg(seconds)
                         .arg(QLatin1String(type));
        };
        for (int i = 1; i <= FOptions.Pictures; ++i)
            item(i, QStringLiteral("p%1.png").arg(i), "image/png", 2);
        if (FOptions.ClipSeconds > 0)
            item(FOptions.Pictures + 1, QStringLiteral("clip.mp4"), "video/mp4", FOptions.ClipSeconds);
        const std::string playlist =
            (QStringLiteral(R"({"media":[)") + media.join(u',') + QStringLiteral("]}")).toStdString();
        httplib::Server &s = display.Http->Server();
        s.Get("/displayInit.php", [layout](const httplib::Request &, httplib::Response &res) {
            res.set_content(layout, "text/html");
        });
        s.Get("/getPlaylistFlatJson.php", [playlist](const httplib::Request &, httplib::Response &res) {
            res.set_content(playlist, "application/json");
        });
        if (!s.set_mount_point("/media", FContent.toStdString()))
            return QStringLiteral("cannot serve %1").arg(FContent);
        s.Post("/postevents.php", [&display](const httplib::Request &req, httplib::Response &res) {
            const QString log = QString::fromStdString(req.get_file_value("log").content);
            std::lock_guard lock(display.Mutex);
            display.Records << log.split(u'\n', Qt::SkipEmptyParts);
            res.set_content("ok", "text/plain");
        });
        display.Http->Start();
        return {};
    }

    QString Launch(TDisplay &display, int k, const QString &ini)
    {
        const QDir root(display.Root.path());
        const QString program = root.filePath(QStringLiteral("player/orvanta-player"));
        if (!root.mkpath(QStringLiteral("player")) || !root.mkpath(QStringLiteral("xdg")) ||
            !QFile::copy(FProgram, program))
            return QStringLiteral("cannot copy the program to %1").arg(root.path());
        QFile file(root.filePath(QStringLiteral("player/playerconfig.ini")));
        if (!file.open(QIODevice::WriteOnly) || file.write(ini.toUtf8()) < 0)
            return QStringLiteral("cannot write %1").arg(file.fileName());
        file.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("DISPLAY"), FDisplayName + QStringLiteral(".%1").arg(k));
        env.insert(QStringLiteral("ORV_CONTENT_SERVER_URL"), QString::fromStdString(display.Http->Url("/")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("xdg")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), root.filePath(QStringLiteral("state")));
        if (FOptions.WrongClocks) {
            // Both clocks off and fast or slow: libfaketime moves the monotonic clock as it does
            // the wall clock, converts pthread's timed waits on it (FORCE_MONOTONIC_FIX), and the
            // shim after it converts the futex waits that bypass it.
            env.insert(QStringLiteral("LD_PRELOAD"), FakeTimeLibrary() + u':' + FShim);
            env.insert(QStringLiteral("FAKETIME"), FakeTime(k));
            env.insert(QStringLiteral("FAKETIME_ONLY_CMDS"), QStringLiteral("orvanta-player"));
            env.insert(QStringLiteral("FAKETIME_FORCE_MONOTONIC_FIX"), QStringLiteral("1"));
        }
        display.Player.setProcessEnvironment(env);
        display.Player.setWorkingDirectory(root.filePath(QStringLiteral("player")));
        display.Player.setStandardOutputFile(root.filePath(QStringLiteral("stdout.log")));
        display.Player.setStandardErrorFile(root.filePath(QStringLiteral("stderr.log")));
        // ip netns exec enters the namespace and then becomes the program: the same process.
        if (FNet)
            display.Player.start(QStringLiteral("ip"),
                                 {QStringLiteral("netns"), QStringLiteral("exec"), FNet->Name(k), program});
        else
            display.Player.start(program, {});
        if (!display.Player.waitForStarted(10000))
            return QStringLiteral("display %1 did not start").arg(k + 1);
        return {};
    }

    void Grab()
    {
        TRound round;
        while (!FStop) {
            if (!FGrabber->Grab(round)) {
                FGrabFailed = true;
                return;
            }
            {
                std::lock_guard lock(FMutex);
                FRounds.push_back(round);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(FOptions.PeriodUs));
        }
    }

    QString FContent;
    QString FProgram;
    QString FShim;
    TOptions FOptions;
    QProcess FXvfb;
    QString FDisplayName;
    std::vector<std::unique_ptr<TDisplay>> FDisplays;
    std::unique_ptr<ScreenGrabber> FGrabber;
    std::unique_ptr<JitterRelay> FRelay;
    std::unique_ptr<NetNamespaces> FNet; // outlives the programs: the destructor stops them first
    std::mutex FMutex;
    std::vector<TRound> FRounds;
    std::atomic<bool> FStop{true};
    std::atomic<bool> FGrabFailed{false};
    std::thread FThread;
};
