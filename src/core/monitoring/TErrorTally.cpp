#include "monitoring/TErrorTally.h"

#include "diagnostics/TLogging.h"

namespace {

struct TRule {
    const char *Prefix;
    const char *Kind;
};

// The first rule whose prefix begins the message names its kind; what no rule names but still
// begins with "Error" is "other".
constexpr TRule Rules[] = {
    {"Error TP", "playback"},
    {"Error showing image", "playback"},
    {"Error bitmap", "playback"},
    {"Error Cannot decode picture", "playback"},
    {"Error playing video", "playback"},
    {"FileManagementForm Error", "download"},
    {"FileManagementForm Response code not 200", "download"},
    {"Error in TDownloadThread", "download"},
    {"Error sending log", "upload"},
    {"Error postevents.php", "upload"},
    {"Error in SendEventLog", "upload"},
    {"Error in LogSystemInfo", "upload"},
    {"Error in AppendStrToFile", "event_log"},
    {"Error creating event log folder", "event_log"},
    {"Error", "other"},
};

int indexOf(const char *kind)
{
    for (std::size_t i = 0; i < TErrorTally::Kinds.size(); ++i)
        if (qstrcmp(TErrorTally::Kinds[i], kind) == 0)
            return int(i);
    return -1;
}

} // namespace

TErrorTally::TErrorTally()
{
    TLogging::SetExternalLogger([this](const QString &line) { CountLogLine(line); });
    TLogging::SetDoExternalLog(true);
}

TErrorTally::~TErrorTally()
{
    TLogging::SetDoExternalLog(false);
    TLogging::SetExternalLogger(nullptr);
}

int TErrorTally::KindOf(QStringView message)
{
    for (const TRule &rule : Rules)
        if (message.startsWith(QLatin1String(rule.Prefix)))
            return indexOf(rule.Kind);
    return -1;
}

void TErrorTally::Count(QStringView message)
{
    const int kind = KindOf(message);
    if (kind >= 0)
        ++FCounts.at(std::size_t(kind));
}

void TErrorTally::CountLogLine(const QString &line)
{
    // The time stamp and the method context never hold "->", so the message starts after the first.
    const qsizetype arrow = line.indexOf(QLatin1String("->"));
    if (arrow >= 0)
        Count(QStringView(line).mid(arrow + 2));
}
