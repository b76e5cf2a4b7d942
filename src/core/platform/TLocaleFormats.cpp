/*
 * Derives Qt format strings and separators from a locale and writes date-times with them. System()
 * fills one shared object under systemLock on first use and returns a reference to it;
 * OverrideSystem assigns into that same object, so references handed out earlier show the new
 * formats too.
 */
#include "platform/TLocaleFormats.h"

#include <QLocale>
#include <QMutex>

namespace {

QChar firstSeparator(const QString &format, QChar fallback)
{
    bool quoted = false;
    for (const QChar c : format) {
        // Apostrophes enclose literal text in a Qt format; punctuation inside it is no separator.
        if (c == u'\'') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && !c.isLetterOrNumber() && !c.isSpace())
            return c;
    }
    return fallback;
}

QString withoutTimeZone(QString format)
{
    // Qt's long time format ends in a time-zone field ("t"); the client's time text has none.
    format.remove(QLatin1String(" t"));
    // For formats that put the zone first: "t HH:mm:ss" becomes "HH:mm:ss".
    format.remove(QLatin1String("t "));
    return format.trimmed();
}

QMutex systemLock;
TLocaleFormats *systemFormats = nullptr;

} // namespace

TLocaleFormats TLocaleFormats::ForLocale(const QString &name)
{
    const QLocale locale = name.isEmpty() ? QLocale::system() : QLocale(name);
    TLocaleFormats f;
    f.ShortDateFormat = locale.dateFormat(QLocale::ShortFormat);
    f.LongTimeFormat = withoutTimeZone(locale.timeFormat(QLocale::LongFormat));
    f.DateSeparator = firstSeparator(f.ShortDateFormat, u'/');
    f.TimeSeparator = firstSeparator(f.LongTimeFormat, u':');
    return f;
}

const TLocaleFormats &TLocaleFormats::System()
{
    QMutexLocker lock(&systemLock);
    if (!systemFormats) {
        static TLocaleFormats formats = ForLocale(QString());
        systemFormats = &formats;
    }
    return *systemFormats;
}

void TLocaleFormats::OverrideSystem(const QString &name)
{
    // Makes sure systemFormats is set. It must come before the lock, as System() takes the same
    // non-recursive mutex.
    System();
    QMutexLocker lock(&systemLock);
    *systemFormats = ForLocale(name);
}

QString TLocaleFormats::DateTimeText(const QDateTime &dt) const
{
    // The C locale keeps digits and month names the same on every machine; only the pattern
    // follows the region.
    const QLocale c = QLocale::c();
    QString text = c.toString(dt.date(), ShortDateFormat);
    if (dt.time() != QTime(0, 0))
        text += u' ' + c.toString(dt.time(), LongTimeFormat);
    return text;
}
