#include "reporting/TEventLogUpload.h"

#include "config/TDataModuleConfig.h"
#include "diagnostics/TLogging.h"
#include "platform/EOrvError.h"
#include "platform/SystemCharset.h"
#include "reporting/TEventLogWriter.h"
#include "reporting/TMachineRecords.h"
#include "server/TContentServer.h"

#include <QFile>
#include <QUrl>

TEventLogUpload::TEventLogUpload(TEventLogWriter &writer, TMachineRecords &records,
                                 const TDataModuleConfig &config, TContentServer &server,
                                 const QString &unsentFolder, QObject *parent)
    : QObject(parent), FWriter(writer), FRecords(records), FConfig(config), FServer(server), FUnsent(unsentFolder)
{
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

void TEventLogUpload::SendEventLog()
{
    try {
        FRecords.LogQueueInfo();
        FRecords.LogBuildInfo();
        FRecords.LogDiskInfo();
        FRecords.LogSystemInfo();
        FWriter.Rotate();
        FUnsent.Add(FWriter.EventLog().LogFileName() + QStringLiteral(".1"));
    } catch (const std::exception &e) {
        TLogging::Send(QStringLiteral("Error in SendEventLog ") + ExceptionMessage(e));
    }
    SendNextCopy();
}

void TEventLogUpload::SendNextCopy()
{
    // One exchange at a time keeps the server's copies in the order they were written.
    if (FInFlight)
        return;
    for (std::optional<QString> copy = FUnsent.Oldest(); copy; copy = FUnsent.Oldest()) {
        QString LogData;
        try {
            LogData = ReadLogData(*copy);
        } catch (const std::exception &e) {
            // Unreadable now is unreadable later: sending it again would block every copy behind it.
            TLogging::Send(QStringLiteral("Error in SendEventLog ") + ExceptionMessage(e) +
                           QStringLiteral("; the copy is dropped"));
            FUnsent.Remove(*copy);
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
            FConfig.ConfigUrl(), Resource(playerID), fields, {FConfig.ProxyServer(), FConfig.ProxyPort()}, this,
            [this, sent = *copy](const TServerResponse &response) { Completed(sent, response); },
            // No answer: the copy stays for the next upload; the content server has logged why.
            [this](const QString &) { FInFlight = false; });
        return;
    }
}

void TEventLogUpload::Completed(const QString &copy, const TServerResponse &response)
{
    FInFlight = false;
    // Any answer delivers the copy: the server has it, whatever it made of it.
    FUnsent.Remove(copy);
    emit EventLogSent(FWriter.GetLogTime());
    // Only answers below 500 get here; the body is shown, never interpreted.
    if (response.StatusCode == 200)
        emit ServerAnswer(response.BodyText());
    else
        emit ServerAnswer(QString::asprintf("Error sending log %d %s", response.StatusCode,
                                            qUtf8Printable(response.BodyText())));
    SendNextCopy();
}
