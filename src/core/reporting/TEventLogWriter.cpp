#include "reporting/TEventLogWriter.h"

#include "platform/TClock.h"
#include "platform/TLocaleFormats.h"

namespace {

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

TEventLogWriter::TEventLogWriter(const QString &mediaFolder, int maxLogFiles, TClock &clock)
    : FEventLog(mediaFolder), FClock(clock)
{
    FEventLog.SetMaxLogFiles(maxLogFiles);
}

void TEventLogWriter::Log(const QString &Mess)
{
    // A record is one line: a line break inside a server's text (an ID, a file name) would
    // start a forged record of its own.
    QString line = Mess;
    line.replace(u'\r', u' ').replace(u'\n', u' ');
    QMutexLocker lock(&FEventLogLock);
    FEventLog.AddToLog(line);
}

QString TEventLogWriter::GetLogTime() const
{
    const QDateTime now = FClock.Now().toLocalTime();
    const TLocaleFormats &formats = TLocaleFormats::System();
    const QDate date = now.date();
    const QTime time = now.time();
    // Built by hand: a separator could be a character that a Qt format string would read as a
    // field or a quote.
    return QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0')) + formats.DateSeparator +
           twoDigits(date.month()) + formats.DateSeparator + twoDigits(date.day()) + u' ' +
           twoDigits(time.hour()) + formats.TimeSeparator + twoDigits(time.minute()) + formats.TimeSeparator +
           twoDigits(time.second());
}

void TEventLogWriter::Rotate()
{
    QMutexLocker lock(&FEventLogLock);
    FEventLog.Rotate();
}
