#pragma once

#include "download/DownloadResume.h"
#include "download/TLogMessageProc.h"
#include "platform/DiskSpace.h"
#include "platform/DurableFile.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>

class TTempFile;
struct TTransfer;

// Fetches one media file through a temporary "<name>.dl" file that is moved into place only when
// the transfer completed with status 200 and as many bytes as the server announced. A ".dl" left
// by an interrupted transfer is taken up where it stopped (DownloadResume). Redirects are followed
// by our own loop so that a redirect to the storage file service can hand the service's request
// headers on to the follow-up request. One instance per file, used by one thread.
class TDownloadAzure final {
public:
    using THeaders = QList<QPair<QByteArray, QByteArray>>;
    using TWorkEvent = std::function<void(qint64 AWorkCount)>;
    using TWorkEndEvent = std::function<void()>;

    static constexpr int MaxRedirects = 15;
    // A transfer below this many bytes a second for StallTime has stalled: a server that trickles
    // a byte now and then would otherwise hold the download thread for ever.
    static constexpr long StallBytesPerSecond = 1024;
    static constexpr std::chrono::seconds StallTime{30};
    using TSpaceProbe = std::function<DiskSpace::TSpace(int fd)>;

    TDownloadAzure();
    ~TDownloadAzure();
    TDownloadAzure(const TDownloadAzure &) = delete;
    TDownloadAzure &operator=(const TDownloadAzure &) = delete;

    // Must be set before DownloadFile.
    TLogMessageProc OnLogMessage;
    // Bytes of the current body received so far, once per received block.
    TWorkEvent OnWork;
    // The body of the final response has been received completely.
    TWorkEndEvent OnWorkEnd;

    // True when the transfer ended with status 200 and the file is in place. With `replace` a
    // file already at `fileName` is replaced by the complete new copy in one rename (until then,
    // and after any failure, it stays as it was); without it such a file is an error.
    bool DownloadFile(const QString &uri, const QString &fileName, bool replace = false);

    // Host suffix of the storage file service (default from the build).
    void SetFileServiceSuffix(const QString &suffix) { FFileServiceSuffix = suffix; }
    void SetConnectTimeout(std::chrono::milliseconds timeout) { FConnectTimeout = timeout; }
    // A transfer slower than `bytesPerSecond` for `time` is a stalled one and fails.
    void SetLowSpeedLimit(long bytesPerSecond, std::chrono::seconds time)
    {
        FLowSpeedLimit = bytesPerSecond;
        FLowSpeedTime = time;
    }
    // The most the body may come in at, in bytes a second; 0: no limit.
    void SetMaxRecvSpeed(qint64 bytesPerSecond) { FMaxRecvSpeed = bytesPerSecond; }
    // The HTTP proxy every request goes through; an empty host means a direct connection (never
    // one taken from the environment).
    void SetProxy(const QString &host, int port)
    {
        FProxyHost = host;
        FProxyPort = port;
    }
    // The free space the body must leave on the temporary file's disk, as the DiskReserveMB setting
    // gives it (0: the default rule of DiskSpace::ReserveBytes). A body that would cut into it is
    // aborted and its temporary file removed.
    void SetDiskReserveMB(qint64 megabytes) { FDiskReserveMB = megabytes; }
    // Where the free space is read (the file system by default); asked before the body's first
    // byte is written and once per progress block after that.
    void SetSpaceProbe(TSpaceProbe probe) { FSpaceProbe = std::move(probe); }
    // Extra certificate authorities (a PEM file); empty: the system's.
    void SetCaFile(const QString &path) { FCaFile = path; }
    // Fixed name resolutions, "host:port:address" as curl takes them.
    void SetResolve(const QStringList &entries) { FResolve = entries; }
    // The flushes around the move into place (the system's by default).
    void SetSyncCalls(DurableFile::TSyncCalls calls) { FSyncCalls = std::move(calls); }
    // Set by another thread to end the transfer in progress.
    void SetAbortFlag(const std::atomic<bool> *flag) { FAbort = flag; }

    // Whether the storage headers may go to `url`: an https URL whose host is `suffix` or ends
    // with "." + `suffix`.
    static bool IsFileServiceTarget(const QString &url, const QString &suffix);
    // How an authorization value appears in a message: never in the clear.
    static QString Redacted(const QByteArray &authorization);
    // The decoded URL made valid again for a request: blanks, control characters, characters above
    // U+007F (as their UTF-8 bytes), the characters that may not stand in a URL (" < > \ ^ ` { | })
    // and a "%" without two hexadecimal digits after it are percent-encoded; everything else, reserved
    // characters such as "/", "?", "+" and "&" included, stays as it is. The local file name keeps
    // the decoded text; only the request uses this.
    static QByteArray RequestUrl(const QString &decoded);

private:
    using TResume = DownloadResume::TResume;

    // The final status of the whole file (a 206 that completed a resumed file counts as 200).
    int Fetch(const QString &uri, const QString &tempName, TTempFile &temp, TResume resume);
    // The connection's options on curl's easy handle: protocols, proxy, TLS, time-outs, the stall
    // limit and, under a rate cap, the socket's receive buffer (`receiveBuffer` must outlive it).
    void Configure(void *curl, int &receiveBuffer) const;
    void TakeNotes(TTransfer &transfer, const QString &tempName);
    TResume ResumePoint(const QString &tempName, TTempFile &temp);
    void SyncMovedName(const QString &fileName);
    void onAzureRedirect(const QString &target, const THeaders &redirectHeaders);
    bool Aborted() const { return FAbort != nullptr && FAbort->load(); }

    QString FFileServiceSuffix;
    std::chrono::milliseconds FConnectTimeout{30000};
    long FLowSpeedLimit = StallBytesPerSecond;
    std::chrono::seconds FLowSpeedTime = StallTime;
    QString FProxyHost;
    int FProxyPort = 0;
    qint64 FMaxRecvSpeed = 0;
    qint64 FDiskReserveMB = 0;
    TSpaceProbe FSpaceProbe = DiskSpace::OfFile;
    DurableFile::TSyncCalls FSyncCalls;
    // The last fetch ended because the disk reserve was reached.
    bool FOutOfSpace = false;
    QString FCaFile;
    QStringList FResolve;
    const std::atomic<bool> *FAbort = nullptr;
    // Headers the redirect hook gathered for this file's redirect chain.
    THeaders FCustomHeaders;
};
