#include "playback/TPlayScheduler.h"

#include "catalogue/TMediaElement.h"
#include "catalogue/TMediaLists.h"
#include "config/TDataModuleConfig.h"
#include "diagnostics/TLogging.h"
#include "platform/DayTime.h"
#include "platform/EOrvError.h"
#include "platform/TClock.h"
#include "playback/TPlayPresenter.h"
#include "playback/UnitUnixTime.h"
#include "reporting/TEventLogWriter.h"

#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace {

// Field 8 of both records. Kept 64-bit so a very long duration prints its true value instead of
// overflowing.
qint64 durationMs(const TMediaElement &element)
{
    return qint64(element.Duration()) * 1000;
}

} // namespace

TPlayScheduler::TPlayScheduler(TClock &clock, TMediaLists &mediaLists, TDataModuleConfig &config,
                               TEventLogWriter &eventLog, TPlayPresenter &presenter, QObject *parent)
    : QObject(parent), FClock(clock), FMediaLists(mediaLists), FConfig(config), FEventLog(eventLog),
      FPresenter(presenter)
{
    // Precise: a coarse timer may fire up to 5 % early, and a video's tick that comes before its
    // whole seconds are up is sent back for a second full interval with the last frame frozen.
    FPlayTimer.setTimerType(Qt::PreciseTimer);
    connect(&FPlayTimer, &QTimer::timeout, this, &TPlayScheduler::ShowNext);
    ApplyPlayTimer();
}

TPlayScheduler::~TPlayScheduler() = default;

void TPlayScheduler::SetPlayTimerInterval(int ms)
{
    FTimerInterval = ms;
    ApplyPlayTimer();
}

void TPlayScheduler::SetPlayTimerEnabled(bool enabled)
{
    FTimerEnabled = enabled;
    ApplyPlayTimer();
}

void TPlayScheduler::ApplyPlayTimer()
{
    if (FTimerEnabled && FTimerInterval > 0)
        FPlayTimer.start(FTimerInterval); // restarts the countdown when already running
    else
        FPlayTimer.stop();
}

double TPlayScheduler::Now() const
{
    return DayTime::FromDateTime(FClock.Now());
}

int TPlayScheduler::NestingLimit() const
{
    QMutexLocker lock(&FMediaLists.Lock());
    qsizetype elements = 0;
    for (const auto &list : FMediaLists.List())
        elements += qsizetype(list->List().size());
    return int(std::min<qsizetype>(elements, MaxNesting));
}

void TPlayScheduler::ShowNext()
{
    // FDepth counts the calls under way; the outermost one always runs.
    if (FDepth > 0 && FDepth > NestingLimit()) {
        TLogging::Send(
            QString::asprintf("ShowNext nested %d deep, next element left to the next tick", FDepth));
        return;
    }
    ++FDepth;
    SetPlayTimerEnabled(false);
    FWatchdogTime = FClock.Now();
    FWatchdogMs = FClock.MonotonicMs();
    try {
        Step();
        if (FDepth == 1)
            LookAhead();
    } catch (const std::exception &e) {
        TLogging::Send(QStringLiteral("Error TP2 ") + ExceptionMessage(e));
    }
    SetPlayTimerEnabled(true);
    --FDepth;
}

void TPlayScheduler::Step()
{
    if (FCurrentElement && ElapsedSeconds() < FCurrentElement->Duration())
        return;
    if (FCurrentElement)
        WriteEndRecord(*FCurrentElement);

    qint32 startIndex = 0;
    qsizetype passes = 1;
    {
        QMutexLocker lock(&FMediaLists.Lock());
        startIndex = FMediaLists.CurrentElement();
        passes = std::max<qsizetype>(1, qsizetype(FMediaLists.List().size()));
    }
    TElementPtr candidate;
    for (qsizetype pass = 1;; ++pass) {
        try {
            QMutexLocker lock(&FMediaLists.Lock());
            candidate = FMediaLists.GetNextElement();
        } catch (const std::exception &e) {
            TLogging::Send(QStringLiteral("Error TP1 ") + ExceptionMessage(e));
        }
        if (candidate && candidate->Exists() && Playable(*candidate)) {
            StartCandidate(candidate);
            break;
        }
        // The pass limit also ends a walk whose start index a merge has put past the last list,
        // where the cursor would never come back to it.
        if (FMediaLists.CurrentElement() == startIndex || pass >= passes) {
            TLogging::Send(QStringLiteral("Valid element not found"));
            break;
        }
    }

    if (FCurrentElement && FCurrentElement->Exists()) {
        FPresenter.ShowElement(FCurrentElement);
        // A nested call from ShowElement may have started another element: name what now plays.
        FPresenter.ShowNowPlaying(FCurrentElement->FileName());
    }
}

void TPlayScheduler::LookAhead()
{
    // The same walk as Step's search, on the catalogue's UpcomingElements: one candidate from each
    // playlist at most. The file test stands in for Exists, which may decode a picture here on the
    // user-interface thread; preparing is what takes that work off it. A picture already found
    // undecodable is passed over as Step passes over it, not decoded again to no end.
    std::vector<TElementPtr> upcoming;
    {
        QMutexLocker lock(&FMediaLists.Lock());
        upcoming = FMediaLists.UpcomingElements(std::max<qsizetype>(1, qsizetype(FMediaLists.List().size())));
    }
    for (const TElementPtr &candidate : upcoming) {
        if (candidate && QFileInfo(candidate->LocalLocation()).isFile() && !candidate->Undecodable() &&
            AllowedAddress(*candidate)) {
            FPresenter.PrepareNext(candidate);
            return;
        }
    }
}

bool TPlayScheduler::AllowedAddress(const TMediaElement &element)
{
    if (element.PlayerType() != TPlayerType::ptUrl)
        return true;
    // A page comes from the network: a file:, data: or javascript: address from the server would
    // show what lies on this machine, or run what the server wrote, in the player.
    const QString scheme = QUrl(element.Url()).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool TPlayScheduler::Playable(const TMediaElement &element)
{
    if (AllowedAddress(element))
        return true;
    TLogging::Send(QStringLiteral("Error web address not allowed, passed over: %1").arg(element.Url()));
    return false;
}

qint32 TPlayScheduler::ElapsedSeconds() const
{
    // On the monotonic clock: a wall clock set back or stepped forward by NTP would otherwise end
    // the element at once, whatever its duration. Saturated rather than wrapped.
    const qint64 seconds = std::max<qint64>(0, FClock.MonotonicMs() - FLastStartMs) / 1000;
    return qint32(std::min<qint64>(seconds, std::numeric_limits<qint32>::max()));
}

void TPlayScheduler::StartCandidate(const TElementPtr &candidate)
{
    TLogging::Send(QStringLiteral("Checking element ") + candidate->FileName());
    const QString previous = FCurrentElement ? FCurrentElement->MediaID() : QStringLiteral("-1");
    FCurrentElement = candidate;
    WriteStartRecord(*candidate, previous);
    if (candidate->Duration() > 0) {
        SetPlayTimerInterval(ElementInterval);
        TLogging::Send(QString::asprintf("Playing %s order %s for %d seconds",
                                         qUtf8Printable(candidate->FileName()),
                                         qUtf8Printable(candidate->Order()), candidate->Duration()));
    }
    FPresenter.ChangeLocation();
    FLastStartTime = Now();
    FLastStartMs = FClock.MonotonicMs();
}

void TPlayScheduler::WriteEndRecord(const TMediaElement &element)
{
    const QByteArray time = FEventLog.GetLogTime().toUtf8();
    const QByteArray player = FConfig.PlayerID().toUtf8();
    const QByteArray playlist = element.PlaylistID().toUtf8();
    const QByteArray media = element.MediaID().toUtf8();
    const QByteArray file = element.FileName().toUtf8();
    const qint64 duration = durationMs(element);
    const qint32 started = DateTimeToUnix(FLastStartTime);
    TLogging::Send(QString::asprintf("PLAYINGEND,%s,%s,%s,%s,%s,%s,%lld,%d", time.constData(),
                                     player.constData(), playlist.constData(), media.constData(), "-1",
                                     file.constData(), duration, started));
    FEventLog.Log(QString::asprintf("PLAYINGEND,%s,%s,%s,%s,%s, %s,%lld,%d", time.constData(),
                                    player.constData(), playlist.constData(), media.constData(), "-1",
                                    file.constData(), duration, started));
}

void TPlayScheduler::WriteStartRecord(const TMediaElement &element, const QString &previous)
{
    const QString record = QString::asprintf(
        "PLAYING,%s,%s,%s,%s,%s,%s,%lld,%d", qUtf8Printable(FEventLog.GetLogTime()),
        qUtf8Printable(FConfig.PlayerID()), qUtf8Printable(element.PlaylistID()),
        qUtf8Printable(element.MediaID()), qUtf8Printable(previous), qUtf8Printable(element.FileName()),
        durationMs(element), DateTimeToUnix(FLastStartTime));
    TLogging::Send(record);
    FEventLog.Log(record);
}
