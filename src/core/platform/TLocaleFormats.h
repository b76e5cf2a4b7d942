#pragma once

#include <QChar>
#include <QDateTime>
#include <QString>

// The machine's regional settings as the client uses them, derived once from the process locale
// (LC_ALL / LC_TIME / LANG). Formats are Qt date-time format strings.
struct TLocaleFormats {
    QString ShortDateFormat; // e.g. "M/d/yy"
    QString LongTimeFormat;  // e.g. "h:mm:ss AP" (no time-zone part)
    QChar DateSeparator;     // '/' when the short date format has no punctuation of its own
    QChar TimeSeparator;     // ':' likewise

    // The formats of the process locale, computed on first use.
    static const TLocaleFormats &System();
    // Formats of a named locale ("en_US", "de_DE", "C"); used by System() and by tests.
    static TLocaleFormats ForLocale(const QString &name);
    // Re-derives System() from a locale name; for tests that pin their regional settings.
    static void OverrideSystem(const QString &name);

    // The default date-time text: short date, one blank, long time; the time is left out when it
    // is exactly midnight.
    QString DateTimeText(const QDateTime &dt) const;
};
