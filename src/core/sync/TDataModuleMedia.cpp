#include "sync/TDataModuleMedia.h"

#include "catalogue/PlaylistMerge.h"
#include "config/TDataModuleConfig.h"
#include "diagnostics/TLogging.h"
#include "platform/DayTime.h"
#include "platform/EOrvError.h"
#include "platform/TClock.h"
#include "sync/JsonIndent.h"
#include "sync/TPlaylistCache.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

namespace {

// Every element of the catalogue in catalogue order, as the download plan reads it. The caller
// holds the catalogue lock.
std::vector<TDownloadPlan::TItem> catalogueItems(const TMediaLists &lists)
{
    std::vector<TDownloadPlan::TItem> items;
    for (const auto &playlist : lists.List())
        for (const auto &element : playlist->List())
            items.push_back({element->MediaID(), element->LocalLocation(), element->Url(), element->Version(),
                             element->Refusal(), element->UndecodableReason()});
    return items;
}

} // namespace

TDataModuleMedia::TDataModuleMedia(TDataModuleConfig &config, TContentServer &server, TFileFetcher &fetcher,
                                   TClock &clock, const QString &basePath, QObject *parent)
    : QObject(parent), FConfig(config), FServer(server), FFetcher(fetcher), FClock(clock),
      FBasePath(basePath), FJanitor(basePath)
{
    DataModuleCreate();
}

TDataModuleMedia::~TDataModuleMedia()
{
    DataModuleDestroy();
}

QString TDataModuleMedia::DefaultMediaFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Orvanta");
}

void TDataModuleMedia::DataModuleCreate()
{
    FMediaLists = std::make_unique<TMediaLists>();
    if (!QDir().mkpath(FBasePath))
        throw EOrvError(QStringLiteral("Cannot create the media folder ") + FBasePath);
    connect(&FTimerRefreshPlaylist, &QTimer::timeout, this, &TDataModuleMedia::TimerRefreshPlaylistTimer);
    FTimerRefreshPlaylist.setSingleShot(true);
    FPollPeriod = std::chrono::milliseconds(FConfig.PlaylistPollFrequency());
    if (FPollPeriod.count() > 0) {
        const std::chrono::milliseconds first =
            TPeriodJitter::FirstAfterStart(FConfig.PlayerID(), FPollPeriod);
        TLogging::Send(QStringLiteral("Playlist poll phase %1 s of %2 s, first timed poll in %3 s")
                           .arg((first - FPollPeriod).count() / 1000)
                           .arg(FPollPeriod.count() / 1000)
                           .arg(first.count() / 1000));
        FTimerRefreshPlaylist.setInterval(first);
    }
    EnableTimerRefreshPlaylist();
}

void TDataModuleMedia::DataModuleDestroy()
{
    QMutexLocker lock(&FLock);
    FTimerRefreshPlaylist.stop();
    // A request still in flight has this object as its context, so its completion never comes.
    // A running download is stopped here (it ends within about a second); its end notice is
    // queued to this object and dies with it.
    FActiveDownloader.reset();
    SettleFetches();
    FMediaLists.reset();
}

QString TDataModuleMedia::QueueStatus()
{
    // Let go before the caller writes the record, so this lock and the event log's never nest.
    QMutexLocker lock(&FMediaLists->Lock());
    return FMediaLists->GetQueueStatus();
}

void TDataModuleMedia::Start()
{
    if (FStarted)
        return;
    FStarted = true;
    downloadPlaylist();
    EnableTimerRefreshPlaylist();
}

void TDataModuleMedia::EnableTimerRefreshPlaylist()
{
    // A zero interval would fire on every pass of the event loop; the period 0 means "never".
    if (FPollPeriod.count() > 0 && !FTimerRefreshPlaylist.isActive())
        FTimerRefreshPlaylist.start();
}

void TDataModuleMedia::SetBusy(double value)
{
    FBusy = value;
    FBusySinceMs = FClock.MonotonicMs();
}

void TDataModuleMedia::TimerRefreshPlaylistTimer()
{
    TLogging::Send(QStringLiteral("DataModuleMedia Updating Media List"));
    // The next poll, unless this one fails and backs off.
    if (FPollPeriod.count() > 0)
        FTimerRefreshPlaylist.start(FPollJitter.Next(FPollPeriod));
    downloadPlaylist();
}

void TDataModuleMedia::downloadPlaylist()
{
    TLogging::Send(QString::asprintf("Download playlist trigger %.2f", FBusy));
    const QDateTime now = FClock.Now();
    // A running download is no reason to wait: a transfer may take long, and the catalogue must
    // still learn of a changed answer meanwhile.
    if (FBusy == 0) {
        FBusy = DayTime::FromDateTime(now);
        FBusySinceMs = FClock.MonotonicMs();
        const TServerProxy proxy{FConfig.ProxyServer(), FConfig.ProxyPort()};
        const TQueryItems query{{QStringLiteral("displayid"), FConfig.PlayerID()},
                                {QStringLiteral("codeversion"), QString::fromLatin1(CodeVersion)}};
        // Each call is an exchange of its own: an answer that comes after the busy mark was
        // cleared never mixes with a later request.
        FServer.Get(
            FConfig.ConfigUrl(), QStringLiteral("getPlaylistFlatJson.php"), query, proxy, this,
            [this](const TServerResponse &response) { OnPlaylistResponse(response); },
            [this](const TServerFailure &failure) {
                PollFailed(failure.StatusCode, failure.RetryAfter, failure.Date);
            });
        return;
    }
    // The mark's age on the monotonic clock: a clock stepped forward would drop it while the
    // request is still under way, one stepped back would block the polls for as long as the step.
    if ((FClock.MonotonicMs() - FBusySinceMs) / 1000 > BusyTimeoutSeconds)
        FBusy = 0;
}

void TDataModuleMedia::OnPlaylistResponse(const TServerResponse &response)
{
    FResponse = response;
    emit RESTResponsePlayListChanged(FResponse);
    // Too many requests: nothing to merge, and the server says when to come back.
    if (response.StatusCode == 429) {
        PollFailed(response.StatusCode, response.RetryAfter, response.Date);
        return;
    }
    QJsonDocument document;
    if (!RESTRequestPlayListAfterExecute(response, document)) {
        PollFailed(response.StatusCode, response.RetryAfter, response.Date);
        return;
    }
    FPollBackoff.Succeeded();
    Completion(response, document);
}

void TDataModuleMedia::PollFailed(int status, const QByteArray &retryAfter, const QByteArray &date)
{
    // The exchange is over: nothing is in flight, and the 120-second rule has no part in when the
    // next one goes.
    FBusy = 0;
    // No answer at all (no connection, a time-out): the server is away, not turning displays back.
    // The next poll keeps the period: phase and jitter already spread the fleet, and a back-off
    // would keep displays showing stale playlists for minutes after the server returns.
    if (FPollPeriod.count() <= 0 || status == 0)
        return;
    const std::chrono::milliseconds delay = FPollBackoff.Failed(FPollPeriod, status, retryAfter, date);
    TLogging::Send(QStringLiteral("Playlist request failed %1 times in a row, next try in %2 s")
                       .arg(FPollBackoff.FailuresInARow())
                       .arg((delay.count() + 999) / 1000));
    FTimerRefreshPlaylist.start(delay);
}

bool TDataModuleMedia::RESTRequestPlayListAfterExecute(const TServerResponse &response,
                                                       QJsonDocument &document)
{
    QJsonParseError error{};
    document = QJsonDocument::fromJson(response.Body, &error);
    if (error.error != QJsonParseError::NoError) {
        // The document reader takes only an object or an array, yet a bare number, string, true,
        // false or null (a server's answer for an unknown display, say) is a JSON value too: it is
        // shown and completed like any other, and its missing "media" array ends the completion.
        const QJsonDocument wrapped = QJsonDocument::fromJson("[" + response.Body + "]", &error);
        // Not a JSON value: the exchange ends here, and the busy mark waits for the 120-second rule.
        // Said once per answer, or an HTML error page in place of the playlist would leave no trace
        // of why the catalogue stands still.
        if (error.error != QJsonParseError::NoError || wrapped.array().size() != 1) {
            TLogging::LogE(
                QStringLiteral("Error getPlaylistFlatJson.php answer is not JSON: %1 (status %2, %3 bytes)")
                    .arg(response.Body.trimmed().isEmpty() ? QStringLiteral("empty body")
                                                           : error.errorString())
                    .arg(response.StatusCode)
                    .arg(response.Body.size()));
            return false;
        }
        document = QJsonDocument();
    }
    emit PlaylistJson(IndentJson(response.BodyText(), 4));
    return true;
}

void TDataModuleMedia::Completion(const TServerResponse &response, const QJsonDocument &document)
{
    QMutexLocker lock(&FLock);
    try {
        TLogging::Send(QString::asprintf("DownloadPlayList Result %d %s", response.StatusCode,
                                         qUtf8Printable(response.StatusText)));
        FPlaylist = TPlaylistTable::FromJson(document);
        emit PlaylistTableChanged();
        updatePlaylist();
        if (FCache)
            FCache->Save(response.Body);
        downloadFiles();
    } catch (const std::exception &e) {
        // A row that cannot be merged, or a failed scan, ends the step; the busy mark is cleared
        // below so the next poll tries again. The feed keeps failing until the server mends it.
        TLogging::LogE(QStringLiteral("Error in DownloadPlayList ") + ExceptionMessage(e));
    }
    FBusy = 0;
}

void TDataModuleMedia::MergeCachedPlaylist()
{
    const std::optional<QByteArray> answer = FCache ? FCache->Load() : std::nullopt;
    if (!answer)
        return;
    QMutexLocker lock(&FLock);
    try {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(*answer, &error);
        if (error.error != QJsonParseError::NoError)
            throw EOrvError(error.errorString());
        FPlaylist = TPlaylistTable::FromJson(document);
        emit PlaylistTableChanged();
        updatePlaylist();
        TLogging::Send(QStringLiteral("Starting from the last good playlist %1").arg(FCache->FileName()));
    } catch (const std::exception &e) {
        TLogging::LogE(QStringLiteral("Error the last good playlist %1 is ignored: %2")
                           .arg(FCache->FileName(), ExceptionMessage(e)));
    }
}

void TDataModuleMedia::UseVersionRecord(const QString &fileName)
{
    FVersions = TMediaVersions(fileName);
    FVersions.Load();
}

void TDataModuleMedia::updatePlaylist()
{
    QMutexLocker lock(&FLock);
    PlaylistMerge::updatePlaylist(FPlaylist, *FMediaLists, FBasePath);
    emit PlaylistUpdated();
    // Before any download starts, so that what the catalogue dropped makes room for what it added.
    FJanitor.Run(ListedFiles(), FConfig.DiskReserveMB());
}

QSet<QString> TDataModuleMedia::ListedFiles()
{
    QSet<QString> listed;
    QMutexLocker catalogueLock(&FMediaLists->Lock());
    for (const auto &playlist : FMediaLists->List())
        for (const auto &element : playlist->List())
            listed.insert(element->LocalLocation());
    return listed;
}

void TDataModuleMedia::downloadFiles()
{
    if (FActiveDownloader)
        return;
    FVersions.Prune(FBasePath);
    const QDateTime now = FClock.Now();
    auto list = std::make_unique<TDownloadRecordList>();
    {
        QMutexLocker catalogueLock(&FMediaLists->Lock());
        for (const TDownloadPlan::TFetch &fetch : FPlan.Plan(catalogueItems(*FMediaLists), now)) {
            if (!fetch.Why.isEmpty())
                TLogging::Send(fetch.Why);
            list->Add(std::make_unique<TDownloadRecord>(fetch.MediaID, fetch.Path, fetch.Url, fetch.Present));
            emit LogMessage(QStringLiteral("Adding %1").arg(fetch.Path));
        }
    }
    FVersions.Save();
    if (list->Count() == 0) {
        emit LogMessage(QStringLiteral("All files downloaded"));
        return;
    }
    // The folder is made at start-up, but it can go while the client runs (an operator, a disk
    // check): without it every fetch would fail until a restart. When it cannot be made, each
    // fetch reports its own error.
    QDir().mkpath(FBasePath);
    // Read now, on this thread: a change in the settings panel counts from the next run on.
    const TFileFetcher::TSettings settings{FConfig.ProxyServer(), FConfig.ProxyPort(),
                                           FConfig.DiskReserveMB(), FConfig.MaxDownloadKBps()};
    auto thread = std::make_unique<TDownloadThread>(std::move(list), FFetcher, settings);
    TDownloadThread *raw = thread.get();
    // The worker's hand-over runs on this (the GUI) thread, so the relay is a direct emit.
    connect(raw, &TDownloadThread::LogMessage, this, &TDataModuleMedia::LogMessage, Qt::DirectConnection);
    connect(
        raw, &QThread::finished, this, [this, raw] { onTerminate(raw); }, Qt::QueuedConnection);
    FActiveDownloader = std::move(thread);
    raw->start();
}

void TDataModuleMedia::onTerminate(TDownloadThread *Sender)
{
    if (Sender == nullptr || Sender != FActiveDownloader.get())
        return;
    // Its run is over; destroying it waits the last instant of the thread's exit. The busy mark
    // belongs to a playlist request that may be in flight now, so it stays.
    FActiveDownloader.reset();
    SettleFetches();
}

void TDataModuleMedia::SettleFetches()
{
    FPlan.Settle(FClock.Now());
    FVersions.Save();
}
