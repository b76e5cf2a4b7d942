/*
 * Compares a proposed media file name, ignoring case, with the names the program writes itself;
 * the first match returns its reason, and an empty string means no rule matched.
 */
#include "platform/MediaFolderNames.h"

namespace MediaFolderNames {

bool IsEventLog(const QString &name)
{
    const QLatin1String log(EventLogName);
    // The dot belongs to the prefix: "playerevent.log.3" matches, "playerevent.logs" does not.
    return name.compare(log, Qt::CaseInsensitive) == 0 ||
           name.startsWith(log + QLatin1Char('.'), Qt::CaseInsensitive);
}

QString Refusal(const QString &name)
{
    if (IsEventLog(name))
        return QStringLiteral("the event log's name");
    if (name.endsWith(QLatin1String(".dl"), Qt::CaseInsensitive))
        return QStringLiteral("the name of a download's temporary file");
    if (name.endsWith(QLatin1String(".dl.if-range"), Qt::CaseInsensitive))
        return QStringLiteral("the name of a download's kept validator");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("not a file name");
    return QString();
}

} // namespace MediaFolderNames
