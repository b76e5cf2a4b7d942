#pragma once

#include "catalogue/TMediaLists.h"
#include "catalogue/TPlaylistTable.h"
#include "download/TDownloadThread.h"
#include "platform/TPeriodJitter.h"
#include "reporting/TQueueStatusSource.h"
#include "server/TContentServer.h"
#include "sync/TDownloadPlan.h"
#include "sync/TMediaJanitor.h"
#include "sync/TMediaVersions.h"

#include <QObject>
#include <QRecursiveMutex>
#include <QTimer>

#include <memory>

class TClock;
class TDataModuleConfig;
class TFileFetcher;
class TPlaylistCache;

// The synchroniser: polls the content server for the display's playlist, merges the answer into
// the catalogue and starts a download thread for the media files not yet on disk. Lives on the GUI
// thread and is used only there.
//
// A file on disk is fetched again, into its ".dl" file and renamed over the old copy once complete,
// when its item lists another version than the copy's, and when the copy is a picture that cannot
// be decoded, at most once an hour (TMediaVersions, which remembers each copy's version across
// restarts). The old copy plays until the new one is in place. Which files a run fetches is decided
// by TDownloadPlan; this module walks the catalogue for it and starts the run.
//
// Polls go on while a download thread runs, so a changed answer still reaches the catalogue; the
// files it adds are queued by the first completion after that run has ended. After each merge the
// media folder is cleaned up when its disk runs short (TMediaJanitor).
//
// It tells the windows what happened through signals: LogMessage for the file manager's message
// list, PlaylistJson and RESTResponsePlayListChanged for the diagnostics window, PlaylistUpdated for the
// controller's "last update" label, PlaylistTableChanged for the file manager's grid.
//
// Owns the catalogue, the playlist table, the poll timer, the active download thread, the
// record of the media versions and the download plan. The
// configuration, the content server, the file fetcher and the clock are the caller's (the program
// frame's) and must outlive this object. It is the event log's source of the queue status.
class TDataModuleMedia final : public QObject, public TQueueStatusSource {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TDataModuleMedia)

public:
    // A request older than this (in whole seconds) no longer blocks the next poll.
    static constexpr qint64 BusyTimeoutSeconds = 120;

    // `basePath` is the media folder; created with its parents when missing.
    // Every download run fetches its files through `fetcher`.
    TDataModuleMedia(TDataModuleConfig &config, TContentServer &server, TFileFetcher &fetcher, TClock &clock,
                     const QString &basePath = DefaultMediaFolder(), QObject *parent = nullptr);
    ~TDataModuleMedia() override;

    // The per-user data folder joined with "Orvanta".
    static QString DefaultMediaFolder();

    // The busy mark as a day-based date-time; 0 when no playlist request is in flight.
    double Busy() const { return FBusy; }
    // The controller clears it (0); a mark set here counts its age from now.
    void SetBusy(double value);
    const QString &BasePath() const { return FBasePath; }
    TMediaLists &MediaLists() { return *FMediaLists; }
    const TPlaylistTable &Playlist() const { return FPlaylist; }
    // The last playlist response below status 500.
    const TServerResponse &RESTResponsePlayList() const { return FResponse; }
    bool DownloadActive() const { return FActiveDownloader != nullptr; }
    const QTimer &TimerRefreshPlaylist() const { return FTimerRefreshPlaylist; }
    // The run's start of the synchroniser: the first playlist request, at once, and the poll
    // timer. Only the first call acts: the file manager window makes it at its creation, and the
    // program frame after creating the windows, so the core starts with or without them.
    void Start();
    // Starts the poll timer unless it runs; a period of 0
    // or less means no polling. The poll is spread over the fleet (TPeriodJitter): the first timed
    // one comes one period after creation plus the display's phase of the next, each next one after
    // the period ±10 %; after a refusal
    // (500 or more, an answer that is no JSON value, a 429) the next one backs off (TBackoff, with
    // the answer's Retry-After) until an answer completes again. An exchange that brought no answer
    // at all keeps the period.
    void EnableTimerRefreshPlaylist();
    // TQueueStatusSource: GetQueueStatus under the catalogue lock, as every reader of the
    // catalogue takes it.
    QString QueueStatus() override;

    // The store of the last good answer (borrowed, may be null): every answer that merges without
    // error is kept there.
    void SetPlaylistCache(TPlaylistCache *cache) { FCache = cache; }
    // Merges the kept answer, so that media already on disk play before the server is reached;
    // the first good answer of the server then takes over as usual. A missing, unreadable or
    // broken answer is logged and ignored.
    void MergeCachedPlaylist();
    // Keeps the versions of the media files in `fileName` (read now) from here on; until then they
    // are kept in memory only.
    void UseVersionRecord(const QString &fileName);
    const TMediaVersions &MediaVersions() const { return FVersions; }

    void TimerRefreshPlaylistTimer();
    void downloadPlaylist();
    void updatePlaylist();
    void downloadFiles();

signals:
    void LogMessage(const QString &Mess, TLogSeverity Severity = TLogSeverity::info);
    // An answer that is a JSON value, as the server wrote it re-indented by 4 (never sent for
    // one that is not).
    void PlaylistJson(const QString &text);
    // RESTResponsePlayList took a new answer (every playlist answer below status 500).
    void RESTResponsePlayListChanged(const TServerResponse &response);
    // A merge ran to its end.
    void PlaylistUpdated();
    void PlaylistTableChanged();

private:
    void DataModuleCreate();
    void DataModuleDestroy();
    // A playlist exchange failed, with the answer's status (0: none came), its Retry-After and Date.
    void PollFailed(int status, const QByteArray &retryAfter, const QByteArray &date);
    void OnPlaylistResponse(const TServerResponse &response);
    bool RESTRequestPlayListAfterExecute(const TServerResponse &response, QJsonDocument &document);
    void Completion(const TServerResponse &response, const QJsonDocument &document);
    void onTerminate(TDownloadThread *Sender);
    QSet<QString> ListedFiles();
    // The download run is over: the plan's files that arrived go into the saved version record.
    void SettleFetches();

    TDataModuleConfig &FConfig;
    TContentServer &FServer;
    TFileFetcher &FFetcher;
    TClock &FClock;
    bool FStarted = false;
    double FBusy = 0;
    qint64 FBusySinceMs = 0; // when FBusy was set, on the clock's monotonic reading
    QString FBasePath;
    std::unique_ptr<TDownloadThread> FActiveDownloader;
    std::unique_ptr<TMediaLists> FMediaLists;
    TMediaJanitor FJanitor;
    QRecursiveMutex FLock;
    QTimer FTimerRefreshPlaylist;
    std::chrono::milliseconds FPollPeriod{0};
    TPeriodJitter FPollJitter;
    TBackoff FPollBackoff;
    TPlaylistTable FPlaylist;
    TServerResponse FResponse;
    TPlaylistCache *FCache = nullptr;
    TMediaVersions FVersions;
    // Which files a run fetches, and what it has handed to the running one; reads FVersions.
    TDownloadPlan FPlan{FVersions};
};
