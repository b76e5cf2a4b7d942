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

TEventLogUpload::TEventLogUpload(TEventLogWriter &writer, TMachineRecords &records,
                                 const TDataModuleConfig &config, TContentServer &server,
                                 const QString &unsentFolder, QObject *parent)
    : QObject(parent), FWriter(writer), FRecords(records), FConfig(config), FServer(server), FUnsent(unsentFolder)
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

void TEventLogUpload::SendEventLog()
{
    try {
        FRecords.LogQueueInfo();
        FRecords.LogBuildInfo();
        FRecords.LogDiskInfo();
        FRecords.LogSystemInfo();
        // A pending rotated file must not be rotated away: the event log grows until it is safe.
        if (!FRotatedPending) {
            FWriter.Rotate();
            FRotatedPending = true;
        }
        KeepRotated();
    } catch (const std::exception &e) {
        TLogging::LogE(QStringLiteral("Error in SendEventLog ") + ExceptionMessage(e), TErrorKind::upload);
    }
    SendNextCopy();
}

void TEventLogUpload::KeepRotated()
{
    // While the pending file is on its way, it is the copy in flight; putting it among the unsent
    // copies now would send it twice.
    if (FInFlight && FKeepFailing)
        return;
    try {
        FUnsent.Add(Rotated());
    } catch (const std::exception &e) {
        // Nothing to stand in for when no record could be written (no rotated file at all).
        FRotatedPending = QFileInfo::exists(Rotated());
        if (!FKeepFailing)
            TLogging::LogE(
                QStringLiteral("Error in SendEventLog ") + ExceptionMessage(e) +
                    (FRotatedPending ? QStringLiteral("; it is sent from where it is") : QString()),
                TErrorKind::upload);
        FKeepFailing = FRotatedPending;
        return;
    }
    FRotatedPending = false;
    if (FKeepFailing)
        TLogging::Send(QStringLiteral("Event log copies are kept for the server again"));
    FKeepFailing = false;
}

void TEventLogUpload::SendNextCopy()
{
    // One exchange at a time keeps the server's copies in the order they were written, and after
    // a refusal nothing goes before the retry timer.
    if (FInFlight || FRetryTimer.isActive())
        return;
    // Each pass either posts a copy and returns, or takes one copy out of the running for good,
    // so the loop ends after at most as many passes as there are copies.
    for (;;) {
        std::optional<QString> copy = FUnsent.Oldest();
        const bool rotated = !copy.has_value();
        if (rotated) {
            if (!FRotatedPending)
                return;
            copy = Rotated();
        }
        QString LogData;
        try {
            LogData = ReadLogData(*copy);
        } catch (const std::exception &e) {
            // Unreadable now is unreadable later: sending it again would block every copy behind it.
            TLogging::LogE(QStringLiteral("Error in SendEventLog ") + ExceptionMessage(e),
                           TErrorKind::upload);
            if (rotated)
                FRotatedPending = false;
            else
                FUnsent.SetAside(*copy);
            continue;
        }
        // Settings are taken at each upload: the operator may change them between two.
        const QString playerID = FConfig.PlayerID();
        const QList<TMultipartField> fields = {
            {QStringLiteral("displayid"), playerID},
            {QStringLiteral("codeversion"), QString::fromLatin1(CodeVersion)},
            {QStringLiteral("log"), LogData},
        };
        FInFlight = true;
        FServer.PostMultipart(
            FConfig.ConfigUrl(), Resource(playerID), fields, {FConfig.ProxyServer(), FConfig.ProxyPort()},
            this,
            [this, sent = *copy, rotated](const TServerResponse &response) {
                Completed(sent, rotated, response);
            },
            // No answer: the copy stays for the next upload, which the upload timer spreads over
            // the fleet already; the content server has logged why.
            [this](const TServerFailure &) { FInFlight = false; });
        return;
    }
}

void TEventLogUpload::Completed(const QString &copy, bool rotated, const TServerResponse &response)
{
    FInFlight = false;
    if (response.StatusCode < 200 || response.StatusCode > 299) {
        Refused(response);
        return;
    }
    FBackoff.Succeeded();
    FRefusalLog.Answered(QString::fromLatin1(Request));
    if (rotated)
        FRotatedPending = false;
    else
        FUnsent.Remove(copy);
    emit EventLogSent(FWriter.GetLogTime());
    // The body is shown, never interpreted.
    emit ServerAnswer(response.BodyText());
    // A backlog (what an outage left) drains one copy per half interval: two uploads per interval
    // at most, so a fleet back from an outage does not post every display's backlog in the same
    // minute, and the backlog still shrinks by one copy per interval.
    if (FUnsent.Count() > 0 || FRotatedPending)
        FRetryTimer.start(FJitter.Next(FUploadInterval / 2));
}

void TEventLogUpload::Refused(const TServerResponse &response)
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
    HoldBack(FBackoff.Failed(FUploadInterval, status, response.RetryAfter, response.Date));
}

void TEventLogUpload::HoldBack(std::chrono::milliseconds delay)
{
    TLogging::Send(QStringLiteral("Event log upload failed %1 times in a row, next try in %2 s")
                       .arg(FBackoff.FailuresInARow())
                       .arg((delay.count() + 999) / 1000));
    FRetryTimer.start(delay);
}
