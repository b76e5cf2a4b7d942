#include "reporting/TEventLogUpload.h"

#include "config/TDataModuleConfig.h"
#include "diagnostics/TLogging.h"
#include "platform/EOrvError.h"
#include "platform/SystemCharset.h"
#include "reporting/TEventLogWriter.h"
#include "reporting/TMachineRecords.h"
#include "server/TContentServer.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

TEventLogUpload::TEventLogUpload(TEventLogWriter &writer, TMachineRecords &records,
                                 const TDataModuleConfig &config, TContentServer &server,
                                 const QString &unsentFolder, QObject *parent)
    : QObject(parent), FWriter(writer), FRecords(records), FConfig(config), FServer(server),
      FUnsent(unsentFolder), FBeside(TUnsentEventLogs::BesideEventLog(writer.EventLog().LogFileName()))
{
    FRetryTimer.setSingleShot(true);
    connect(&FRetryTimer, &QTimer::timeout, this, &TEventLogUpload::SendNextCopy);
}

TEventLogUpload::~TEventLogUpload() = default;

QString TEventLogUpload::Resource(const QString &playerID)
{
    return QString::asprintf("postevents.php?displayid=%s&codeversion=%s",
                             QUrl::toPercentEncoding(playerID).constData(), CodeVersion);
}

QString TEventLogUpload::ReadLogData(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EOrvError(QStringLiteral("Cannot open %1: %2").arg(fileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EOrvError(QStringLiteral("Cannot read %1: %2").arg(fileName, file.errorString()));
    static const QByteArray utf8Bom("\xEF\xBB\xBF");
    if (bytes.startsWith(utf8Bom))
        return QString::fromUtf8(bytes.constData() + utf8Bom.size(), bytes.size() - utf8Bom.size());
    return SystemCharset::Decode(bytes);
}

QString TEventLogUpload::Rotated() const
{
    return FWriter.EventLog().LogFileName() + QStringLiteral(".1");
}

int TEventLogUpload::SetAsideCount() const
{
    return int(FUnsent.RefusedCopies().size() + FBeside.RefusedCopies().size());
}

void TEventLogUpload::SendEventLog()
{
    try {
        FRecords.LogQueueInfo();
        FRecords.LogBuildInfo();
        FRecords.LogDiskInfo();
        FRecords.LogSystemInfo();
        FWriter.Rotate();
        KeepRotated();
    } catch (const std::exception &e) {
        TLogging::LogE(QStringLiteral("Error in SendEventLog ") + ExceptionMessage(e), TErrorKind::upload);
    }
    OfferSetAsideIfDue();
    SendNextCopy();
}

void TEventLogUpload::KeepRotated()
{
    TKept kept = TKept::Store;
    QString failure;
    try {
        FUnsent.Add(Rotated());
    } catch (const std::exception &e) {
        failure = ExceptionMessage(e);
        try {
            // A second name of the same file takes no space, and the folder is the event log's own.
            FBeside.Add(Rotated());
            kept = TKept::BesideEventLog;
            failure += QStringLiteral("; it is kept beside the event log");
        } catch (const std::exception &beside) {
            kept = TKept::Nowhere;
            failure += QStringLiteral("; ") + ExceptionMessage(beside);
        }
    }
    if (kept == FKept)
        return;
    FKept = kept;
    if (kept == TKept::Store)
        TLogging::Send(QStringLiteral("Event log copies are kept for the server again"));
    else
        TLogging::LogE(QStringLiteral("Error in SendEventLog ") + failure, TErrorKind::upload);
}

void TEventLogUpload::OfferSetAsideIfDue()
{
    const QString url = FConfig.ConfigUrl();
    if (FSinceOffers.isValid() && FSinceOffers.elapsed() < FReofferPeriod.count() && url == FOffersUrl)
        return;
    FSinceOffers.start();
    FOffersUrl = url;
    FOffers.clear();
    for (TUnsentEventLogs *place : {&FUnsent, &FBeside})
        for (const QString &path : place->RefusedCopies())
            if (path != FInFlight)
                FOffers.push_back({place, path, true});
    std::sort(FOffers.begin(), FOffers.end(), [](const TCopy &a, const TCopy &b) {
        return a.Place->Number(a.Path) < b.Place->Number(b.Path);
    });
    if (!FOffers.empty())
        TLogging::Send(QStringLiteral("%1 set-aside event log copies are offered again").arg(FOffers.size()));
}

std::optional<TEventLogUpload::TCopy> TEventLogUpload::NextCopy()
{
    const std::optional<QString> stored = FUnsent.Oldest();
    const std::optional<QString> beside = FBeside.Oldest();
    if (stored && (!beside || FUnsent.Number(*stored) <= FBeside.Number(*beside)))
        return TCopy{&FUnsent, *stored};
    if (beside)
        return TCopy{&FBeside, *beside};
    // Set-aside copies go when nothing else waits: they must not hold the others back either.
    while (!FOffers.empty()) {
        const TCopy offer = FOffers.front();
        FOffers.erase(FOffers.begin());
        if (QFileInfo::exists(offer.Path))
            return offer;
    }
    return std::nullopt;
}

void TEventLogUpload::SendNextCopy()
{
    // One exchange at a time keeps the server's copies in the order they were written, and after
    // a refusal nothing goes before the retry timer.
    if (FInFlight || FRetryTimer.isActive())
        return;
    // Each pass either posts a copy and returns, or takes one copy out of the running for good,
    // so the loop ends after at most as many passes as there are copies.
    while (const std::optional<TCopy> copy = NextCopy()) {
        QString LogData;
        try {
            LogData = ReadLogData(copy->Path);
        } catch (const std::exception &e) {
            // Unreadable now is unreadable later: sending it again would block every copy behind it.
            TLogging::LogE(QStringLiteral("Error in SendEventLog ") + ExceptionMessage(e),
                           TErrorKind::upload);
            copy->Place->SetAsideUnreadable(copy->Path);
            continue;
        }
        // Settings are taken at each upload: the operator may change them between two.
        const QString playerID = FConfig.PlayerID();
        const QList<TMultipartField> fields = {
            {QStringLiteral("displayid"), playerID},
            {QStringLiteral("codeversion"), QString::fromLatin1(CodeVersion)},
            {QStringLiteral("log"), LogData},
        };
        FInFlight = copy->Path;
        FServer.PostMultipart(
            FConfig.ConfigUrl(), Resource(playerID), fields, {FConfig.ProxyServer(), FConfig.ProxyPort()},
            this, [this, sent = *copy](const TServerResponse &response) { Completed(sent, response); },
            // No answer: the copy stays for the next upload, which the upload timer spreads over
            // the fleet already; the content server has logged why.
            [this](const TServerFailure &) { FInFlight.reset(); });
        return;
    }
}

void TEventLogUpload::Completed(const TCopy &copy, const TServerResponse &response)
{
    FInFlight.reset();
    if (response.StatusCode < 200 || response.StatusCode > 299) {
        Refused(copy, response);
        return;
    }
    FBackoff.Succeeded();
    FStreak = {};
    FRefusalLog.Answered(QString::fromLatin1(Request));
    copy.Place->Remove(copy.Path);
    if (copy.Offered)
        TLogging::Send(QStringLiteral("Set-aside event log copy %1 accepted").arg(copy.Path));
    emit EventLogSent(FWriter.GetLogTime());
    // The body is shown, never interpreted.
    emit ServerAnswer(response.BodyText());
    PaceNext();
}

void TEventLogUpload::PaceNext()
{
    // A backlog (what an outage left) drains one copy per half interval: two uploads per interval
    // at most, so a fleet back from an outage does not post every display's backlog in the same
    // minute, and the backlog still shrinks by one copy per interval.
    if (UnsentCount() > 0 || !FOffers.empty())
        FRetryTimer.start(FJitter.Next(FUploadInterval / 2));
}

int TEventLogUpload::RefusalsToSetAside(int status)
{
    // A time-out, a rate limit and a server out of service say nothing about the copy.
    if (status == 408 || status == 429 || status == 503)
        return 0;
    if (status >= 400 && status < 500)
        return RefusalsBeforeSetAside;
    if (status >= 500 && status < 600)
        return ServerErrorsBeforeSetAside;
    return 0;
}

void TEventLogUpload::Refused(const TCopy &copy, const TServerResponse &response)
{
    const int status = response.StatusCode;
    ++FRefusals[status];
    QString reason = QStringLiteral("status %1 %2").arg(status).arg(response.StatusText);
    if (!response.Location.isEmpty())
        reason += QStringLiteral(" (not followed to %1: the upload would not arrive there as sent)")
                      .arg(QString::fromLatin1(response.Location));
    FRefusalLog.Failed(QString::fromLatin1(Request), reason, TErrorKind::upload);
    // Answers of 500 and more have never reached the diagnostics window.
    if (status < 500)
        emit ServerAnswer(
            QString::asprintf("Error sending log %d %s", status, qUtf8Printable(response.BodyText())));
    const int toSetAside = RefusalsToSetAside(status);
    if (copy.Offered) {
        TLogging::Send(QStringLiteral("Set-aside event log copy %1 refused again: status %2")
                           .arg(copy.Path)
                           .arg(status));
        if (toSetAside > 0) {
            PaceNext();
            return;
        }
    } else {
        if (FStreak.Path == copy.Path && FStreak.Status == status)
            ++FStreak.Times;
        else
            FStreak = {copy.Path, status, 1};
        if (toSetAside > 0 && FStreak.Times >= toSetAside) {
            SetCopyAside(copy, status, FStreak.Times);
            return;
        }
    }
    HoldBack(FBackoff.Failed(FUploadInterval, status, response.RetryAfter, response.Date));
}

void TEventLogUpload::SetCopyAside(const TCopy &copy, int status, int times)
{
    ++FSetAside[status];
    const QString refused = QStringLiteral("Error event log copy %1 refused %2 times in a row with status %3")
                                .arg(copy.Path)
                                .arg(times)
                                .arg(status);
    if (const std::optional<QString> aside = copy.Place->SetAsideRefused(copy.Path, status))
        TLogging::LogE(refused + QStringLiteral("; set aside as %1, the copies behind it go on").arg(*aside),
                       TErrorKind::upload);
    else
        TLogging::LogE(refused + QStringLiteral("; it cannot be renamed and is passed over in this run"),
                       TErrorKind::upload);
    FStreak = {};
    // The refusals were the copy's, not the server's: the copies behind it go at the usual pace.
    FBackoff.Succeeded();
    PaceNext();
}

void TEventLogUpload::HoldBack(std::chrono::milliseconds delay)
{
    TLogging::Send(QStringLiteral("Event log upload failed %1 times in a row, next try in %2 s")
                       .arg(FBackoff.FailuresInARow())
                       .arg((delay.count() + 999) / 1000));
    FRetryTimer.start(delay);
}
