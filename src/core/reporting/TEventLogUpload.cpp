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
                                 QObject *parent)
    : QObject(parent), FWriter(writer), FRecords(records), FConfig(config), FServer(server)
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

        // Settings are taken at each upload: the operator may change them between two.
        const QString playerID = FConfig.PlayerID();
        const QString codeVersion = QString::fromLatin1(CodeVersion);
        const QString LogData = ReadLogData(FWriter.EventLog().LogFileName() + QStringLiteral(".1"));
        const QList<TMultipartField> fields = {
            {QStringLiteral("displayid"), playerID},
            {QStringLiteral("codeversion"), codeVersion},
            {QStringLiteral("log"), LogData},
        };
        FServer.PostMultipart(FConfig.ConfigUrl(), Resource(playerID), fields,
                              {FConfig.ProxyServer(), FConfig.ProxyPort()}, this,
                              [this](const TServerResponse &response) { Completed(response); });
        emit EventLogSent(FWriter.GetLogTime());
    } catch (const std::exception &e) {
        TLogging::Send(QStringLiteral("Error in SendEventLog ") + ExceptionMessage(e));
    }
}

void TEventLogUpload::Completed(const TServerResponse &response)
{
    // Only answers below 500 get here; the body is shown, never interpreted.
    if (response.StatusCode == 200)
        emit ServerAnswer(response.BodyText());
    else
        emit ServerAnswer(QString::asprintf("Error sending log %d %s", response.StatusCode,
                                            qUtf8Printable(response.BodyText())));
}
