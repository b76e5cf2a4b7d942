/*
 * Fills the settings with built-in defaults: the constructor derives the settings file's path from
 * the given folder and sets the server address and player ID, without reading the file.
 */
#include "config/TDataModuleConfig.h"

#include "platform/BuildInfo.h"

#include <QDir>

// Placeholder until the settings file is read and written (load and save to follow).
TDataModuleConfig::TDataModuleConfig(const QString &folder, QObject *parent) : QObject(parent)
{
    DataModuleCreate(folder);
}

TDataModuleConfig::~TDataModuleConfig() { DataModuleDestroy(); }

QString TDataModuleConfig::BuiltInBaseUrl()
{
    // An unset variable and an empty one both select the built-in address.
    const QString env = qEnvironmentVariable("ORV_CONTENT_SERVER_URL");
    QString url = env.isEmpty() ? QString::fromUtf8(BuildInfo::ContentServerUrl) : env;
    // Strips every trailing slash, so "host//" becomes "host" and DataModuleCreate can append
    // exactly one.
    while (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

QString TDataModuleConfig::DefaultPlayerID() { return QString::fromUtf8(BuildInfo::DefaultDisplayId); }

void TDataModuleConfig::SetProxyPort(int value) { FProxyPort = value; }
void TDataModuleConfig::SetProxyServer(const QString &value) { FProxyServer = value; }

void TDataModuleConfig::DataModuleCreate(const QString &folder)
{
    FConfigurationFilename = QDir(folder).filePath(QStringLiteral("playerconfig.ini"));
    FConfigUrl = BuiltInBaseUrl() + u'/';
    FPlayerID = DefaultPlayerID();
}

void TDataModuleConfig::DataModuleDestroy() {}
