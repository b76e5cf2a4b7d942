#include "download/TDownloadAzure.h"

#include "download/DownloadResume.h"
#include "download/TTempFile.h"
#include "download/TTransfer.h"
#include "platform/BuildInfo.h"
#include "platform/EOrvError.h"
#include "platform/MediaFolderNames.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Under a rate cap the socket's receive buffer is held to a quarter second of the cap. The
// transfer keeps the cap by holding its reads back (TTransfer::Pace); the kernel would otherwise
// grow the buffer (to 32 MiB here) and take the whole of a typical media file at the link's full
// speed meanwhile, and the shared line the cap is there to spare would see no cap at all.
int BoundReceiveBuffer(void *bytes, curl_socket_t socket, curlsocktype purpose)
{
    if (purpose == CURLSOCKTYPE_IPCXN) {
        const int size = *static_cast<const int *>(bytes);
        // Refused, the transfer goes on uncapped at the link; not worth failing the download for.
        ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    return CURL_SOCKOPT_OK;
}

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TCurlDeleter {
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
struct TSlistDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using TCurl = std::unique_ptr<CURL, TCurlDeleter>;
using TSlist = std::unique_ptr<curl_slist, TSlistDeleter>;

TSlist makeList(const QList<QByteArray> &lines)
{
    curl_slist *list = nullptr;
    for (const QByteArray &line : lines) {
        curl_slist *grown = curl_slist_append(list, line.constData());
        if (grown == nullptr) {
            curl_slist_free_all(list);
            throw EOrvError(QStringLiteral("Out of memory"));
        }
        list = grown;
    }
    return TSlist(list);
}

} // namespace

TDownloadAzure::TDownloadAzure() : FFileServiceSuffix(QString::fromUtf8(BuildInfo::FileServiceSuffix))
{
    globalInit();
}

TDownloadAzure::~TDownloadAzure() = default;

bool TDownloadAzure::IsFileServiceTarget(const QString &url, const QString &suffix)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme() != QStringLiteral("https") || suffix.isEmpty())
        return false;
    const QString host = parsed.host().toLower();
    const QString wanted = suffix.toLower();
    return host == wanted || host.endsWith(u'.' + wanted);
}

QString TDownloadAzure::Redacted(const QByteArray &authorization)
{
    return authorization.isEmpty() ? QString() : QStringLiteral("<redacted>");
}

QByteArray TDownloadAzure::RequestUrl(const QString &decoded)
{
    const QByteArray bytes = decoded.toUtf8();
    const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    QByteArray url;
    url.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes.at(i));
        const bool loneSign =
            byte == '%' && !(i + 2 < bytes.size() && isHex(bytes.at(i + 1)) && isHex(bytes.at(i + 2)));
        if (byte <= 0x20 || byte >= 0x7F || loneSign || std::strchr("\"<>\\^`{|}", byte) != nullptr) {
            static constexpr char digits[] = "0123456789ABCDEF";
            url.append('%').append(digits[byte >> 4]).append(digits[byte & 0x0F]);
        } else {
            url.append(static_cast<char>(byte));
        }
    }
    return url;
}

bool TDownloadAzure::DownloadFile(const QString &uri, const QString &fileName, bool replace)
{
    bool result = true;
    const QString tempName = fileName + QStringLiteral(".dl");
    bool tempCreated = false;
    try {
        OnLogMessage(QStringLiteral("Creating %1.dl").arg(fileName), TLogSeverity::info);
        // An item without a file name points at the media folder itself; its ".dl" would land
        // beside the folder, outside it.
        if (fileName.isEmpty() || fileName.endsWith(u'/') || QFileInfo(fileName).isDir())
            throw EOrvError(QStringLiteral("No file name in %1").arg(fileName));
        if (const QString refusal = MediaFolderNames::Refusal(QFileInfo(fileName).fileName());
            !refusal.isEmpty())
            throw EOrvError(
                QStringLiteral("Refusing to download into %1: its name is %2").arg(fileName, refusal));
        TTempFile temp(tempName, TTempFile::TLeftover::Keep);
        tempCreated = true;
        const TResume resume = ResumePoint(tempName, temp);
        OnLogMessage(QStringLiteral("Opening URI %1").arg(uri), TLogSeverity::info);
        const int status = Fetch(uri, tempName, temp, resume);
        if (status != 200) {
            OnLogMessage(QStringLiteral("Response code not 200 %1").arg(status), TLogSeverity::error);
            result = false;
        }
        // Only a complete 200 body ever gets the final name, and only once it is on the disk: a
        // power cut soon after the move would otherwise leave a file of zero bytes under the final
        // name, which counts as present and is never fetched again.
        if (result)
            DurableFile::SyncData(temp.Fd(), tempName, FSyncCalls);
        temp.Close(tempName);
        if (result) {
            if (replace)
                MoveReplacing(tempName, fileName);
            else
                MoveNoReplace(tempName, fileName);
            SyncMovedName(fileName);
            if (!DownloadResume::Remove(tempName))
                OnLogMessage(
                    QStringLiteral("Error Cannot remove %1").arg(DownloadResume::ValidatorPath(tempName)),
                    TLogSeverity::error);
        }
    } catch (const std::exception &e) {
        OnLogMessage(QStringLiteral("Error %1").arg(ExceptionMessage(e)), TLogSeverity::error);
        result = false;
    }
    // A partial body stays for the record of what came; a failure before the first byte leaves
    // nothing worth keeping, and a body refused for the disk reserve must give its room back.
    if (!result && tempCreated && (FOutOfSpace || QFileInfo(tempName).size() == 0)) {
        if (!QFile::remove(tempName))
            OnLogMessage(QStringLiteral("Error Cannot remove %1").arg(tempName), TLogSeverity::error);
        else if (!DownloadResume::Remove(tempName))
            OnLogMessage(
                QStringLiteral("Error Cannot remove %1").arg(DownloadResume::ValidatorPath(tempName)),
                TLogSeverity::error);
    }
    return result;
}

TDownloadAzure::TResume TDownloadAzure::ResumePoint(const QString &tempName, TTempFile &temp)
{
    TResume resume{temp.Size(tempName), {}};
    if (resume.From == 0)
        return resume;
    resume.Validator = DownloadResume::Read(tempName);
    if (!resume.Validator.isEmpty()) {
        OnLogMessage(QStringLiteral("Resuming %1 from byte %2").arg(tempName).arg(resume.From),
                     TLogSeverity::info);
        return resume;
    }
    // Bytes of a version nobody can name again: the whole file is asked for.
    temp.Empty(tempName);
    return {};
}

void TDownloadAzure::SyncMovedName(const QString &fileName)
{
    // The file is complete and in place; should its new name not reach the disk, a power cut
    // loses this one download, which the next playlist merge starts again.
    try {
        DurableFile::SyncFolderOf(fileName, FSyncCalls);
    } catch (const std::exception &e) {
        OnLogMessage(QStringLiteral("Error %1").arg(ExceptionMessage(e)), TLogSeverity::error);
    }
}

void TDownloadAzure::Configure(CURL *h, int &receiveBuffer) const
{
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L); // our own loop, in Fetch
    // The configured proxy, or none at all: never one from the environment.
    const QByteArray proxy = FProxyHost.toUtf8();
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.constData());
    if (!FProxyHost.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(FProxyPort));
        curl_easy_setopt(h, CURLOPT_NOPROXY, ""); // every host through it, as the content server does
    }
    // A proxy tunnel's own "200 Connection established" is no answer about the file.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!FCaFile.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, QFile::encodeName(FCaFile).constData());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(FConnectTimeout.count()));
    receiveBuffer = int(std::clamp<qint64>(FMaxRecvSpeed / 4, 16 * 1024, 4 * 1024 * 1024));
    if (FMaxRecvSpeed > 0) {
        curl_easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, &BoundReceiveBuffer);
        curl_easy_setopt(h, CURLOPT_SOCKOPTDATA, &receiveBuffer);
    }
    // A transfer held back by our own cap is not a stalled one.
    const long lowSpeed = FMaxRecvSpeed > 0
                              ? std::min<long>(FLowSpeedLimit, static_cast<long>(FMaxRecvSpeed / 2))
                              : FLowSpeedLimit;
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, lowSpeed);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(FLowSpeedTime.count()));
    // Large blocks: every block is one progress message handed to the GUI thread.
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 512L * 1024L);
}

// What the callbacks kept for after the exchange: the notes are logged, and a reason to stop
// is raised.
void TDownloadAzure::TakeNotes(TTransfer &transfer, const QString &tempName)
{
    if (transfer.WritebackError != 0) {
        OnLogMessage(ErrnoText(QStringLiteral("Cannot start writing %1 to the disk early").arg(tempName),
                               transfer.WritebackError),
                     TLogSeverity::info);
        transfer.WritebackError = 0;
    }
    if (!transfer.SpaceProbeError.isEmpty()) {
        OnLogMessage(QStringLiteral("Error %1").arg(transfer.SpaceProbeError), TLogSeverity::error);
        transfer.SpaceProbeError.clear();
    }
    if (!transfer.ValidatorError.isEmpty()) {
        OnLogMessage(transfer.ValidatorError + QStringLiteral("; an interrupted transfer starts over"),
                     TLogSeverity::error);
        transfer.ValidatorError.clear();
    }
    if (transfer.StartedOver)
        OnLogMessage(QStringLiteral("Starting %1 over: the server sent the whole file").arg(tempName),
                     TLogSeverity::info);
    if (Aborted())
        throw EOrvError(QStringLiteral("Download aborted"));
    if (!transfer.Refusal.isEmpty())
        throw EOrvError(transfer.Refusal);
    if (!transfer.SpaceShortfall.isEmpty()) {
        FOutOfSpace = true;
        throw EOrvError(
            QStringLiteral("Not enough disk space for %1: %2").arg(tempName, transfer.SpaceShortfall));
    }
    if (transfer.CallbackError)
        std::rethrow_exception(transfer.CallbackError);
    if (transfer.WriteError != 0)
        throw EOrvError(ErrnoText(QStringLiteral("Cannot write"), transfer.WriteError));
}

int TDownloadAzure::Fetch(const QString &uri, const QString &tempName, TTempFile &temp, TResume resume)
{
    FOutOfSpace = false;
    TCurl curl(curl_easy_init());
    if (!curl)
        throw EOrvError(QStringLiteral("Cannot start the HTTP client"));
    CURL *h = curl.get();
    char errorText[CURL_ERROR_SIZE] = {};
    const TSlist resolve = makeList([this] {
        QList<QByteArray> lines;
        for (const QString &entry : FResolve)
            lines.append(entry.toUtf8());
        return lines;
    }());
    TTransfer transfer;
    transfer.Context = {FMaxRecvSpeed, FDiskReserveMB, FSpaceProbe, FAbort, OnWork};
    transfer.Fd = temp.Fd();
    transfer.TempName = tempName;

    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    int receiveBuffer = 0;
    Configure(h, receiveBuffer);
    curl_easy_setopt(h, CURLOPT_RESOLVE, resolve.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &TTransfer::OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &TTransfer::OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &TTransfer::OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

    FCustomHeaders.clear();
    QString url = uri;
    for (int redirects = 0;; ++redirects) {
        // The gathered storage headers go to the file service only, never to any other host a
        // later hop might lead to.
        QList<QByteArray> lines;
        if (IsFileServiceTarget(url, FFileServiceSuffix))
            for (const auto &[name, value] : FCustomHeaders)
                lines.append(name + ": " + value);
        // Every hop asks for the rest only: a redirect answer ignores it, the file's server heeds it.
        if (resume.From > 0)
            lines << "Range: bytes=" + QByteArray::number(resume.From) + '-'
                  << "If-Range: " + resume.Validator;
        transfer.Resume = resume;
        const TSlist headers = makeList(lines);
        // The URL is kept decoded (the file name comes from it); the request needs it valid.
        const QByteArray urlBytes = RequestUrl(url);
        curl_easy_setopt(h, CURLOPT_URL, urlBytes.constData());
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        errorText[0] = '\0';
        transfer.StartRequest();

        const CURLcode code = curl_easy_perform(h);
        TakeNotes(transfer, tempName);
        // The rest that was asked for does not fit, or the server would not give it (416, or a
        // refusal such as a storage signature that did not cover the range): the whole file, once.
        if (transfer.Restart ||
            (code == CURLE_OK && resume.From > 0 && transfer.Status >= 400 && transfer.Status < 500)) {
            OnLogMessage(QStringLiteral("Starting %1 over: %2")
                             .arg(tempName, transfer.Restart
                                                ? QStringLiteral("the server sent another part or version")
                                                : QString::fromLatin1(transfer.StatusLine)),
                         TLogSeverity::info);
            transfer.Restart = false;
            temp.Empty(tempName);
            if (!DownloadResume::Remove(tempName))
                throw EOrvError(
                    QStringLiteral("Cannot remove %1").arg(DownloadResume::ValidatorPath(tempName)));
            resume = {};
            FCustomHeaders.clear();
            url = uri;
            redirects = -1;
            continue;
        }
        if (code != CURLE_OK)
            throw EOrvError(QString::fromUtf8(errorText[0] != '\0' ? errorText : curl_easy_strerror(code)));
        char *location = nullptr;
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
        if (transfer.Status >= 300 && transfer.Status < 400 && location != nullptr) {
            if (redirects >= MaxRedirects)
                throw EOrvError(
                    QStringLiteral("Maximum number of redirects (%1) exceeded").arg(MaxRedirects));
            const QString target = QString::fromUtf8(location);
            onAzureRedirect(target, transfer.Headers);
            url = target;
            continue;
        }
        if (transfer.Status >= 400)
            throw EOrvError(QString::fromLatin1(transfer.StatusLine));
        if (transfer.Written > transfer.Reported && OnWork)
            OnWork(transfer.Written);
        if (OnWorkEnd)
            OnWorkEnd();
        // Never a file shorter or longer than the server said it is, nor a part other than the range
        // it named. Bytes past that range are nobody's: they go, so that a later attempt takes up
        // the file where its named bytes end.
        const qint64 size = transfer.Base + transfer.Written;
        if (transfer.Resumed && size != transfer.PartEnd) {
            if (size < transfer.PartEnd)
                throw EOrvError(
                    QStringLiteral("Incomplete body: %1 of %2 bytes").arg(size).arg(transfer.PartEnd));
            if (::ftruncate(temp.Fd(), transfer.PartEnd) != 0)
                throw EOrvError(ErrnoText(QStringLiteral("Cannot cut %1").arg(tempName), errno));
            throw EOrvError(QStringLiteral("Body longer than its range: %1 bytes where the range ends at %2")
                                .arg(size)
                                .arg(transfer.PartEnd));
        }
        if (transfer.Announced >= 0 && size != transfer.Announced)
            throw EOrvError(
                QStringLiteral("Incomplete body: %1 of %2 bytes").arg(size).arg(transfer.Announced));
        return transfer.Resumed ? 200 : static_cast<int>(transfer.Status);
    }
}

void TDownloadAzure::onAzureRedirect(const QString &target, const THeaders &redirectHeaders)
{
    if (!IsFileServiceTarget(target, FFileServiceSuffix))
        return;
    const auto value = [&](const QByteArray &name) {
        for (const auto &[key, v] : redirectHeaders)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        return QByteArray();
    };
    const QByteArray date = value("x-ms-date");
    const QByteArray version = value("x-ms-version");
    const QByteArray authorization = value("Authorization");
    for (const auto &[name, v] : {QPair<QByteArray, QByteArray>{"x-ms-date", date},
                                  {"x-ms-version", version},
                                  {"Authorization", authorization}})
        if (!v.isEmpty())
            FCustomHeaders.append({name, v});
    OnLogMessage(QStringLiteral("Redirecting %1 %2 %3")
                     .arg(QString::fromLatin1(date), QString::fromLatin1(version), Redacted(authorization)),
                 TLogSeverity::info);
}
