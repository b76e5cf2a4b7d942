#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

class TClock;
class TDataModuleConfig;
class TEventLogWriter;
class TQueueStatusSource;
class TSystemFacts;

// The four records that describe the display at each upload: QUEUE, BUILD, DISK and SYSTEM. Each
// is computed afresh when written and goes to the event log only, through the writer's Log.
//
// Owned by the reporting object (TReporting), created once its start time is known; it holds
// references to the writer, settings, queue source, system facts and clock, all of which outlive
// it. User-interface thread only.
class TMachineRecords final {
public:
    TMachineRecords(TEventLogWriter &writer, const TDataModuleConfig &config, TQueueStatusSource &queue,
                    const TSystemFacts &facts, const TClock &clock, const QDateTime &startTime);
    TMachineRecords(const TMachineRecords &) = delete;
    TMachineRecords &operator=(const TMachineRecords &) = delete;
    TMachineRecords(TMachineRecords &&) = delete;
    TMachineRecords &operator=(TMachineRecords &&) = delete;

    // QUEUE, BUILD and DISK let a failure through: it ends the upload that called them.
    void LogQueueInfo();
    void LogBuildInfo();
    void LogDiskInfo();
    // SYSTEM handles its own failure ("Error in LogSystemInfo " in the diagnostic log, no record),
    // so the upload goes on without it.
    void LogSystemInfo();

    // The nine "KEY:value" items of the SYSTEM record, each value taken now.
    QStringList SystemDetails() const;
    // The items joined with ";"; an item holding a blank, a control character, a double quote or
    // a semicolon is put in double quotes with its quotes doubled.
    static QString DelimitedText(const QStringList &items);
    // "Hours %d Minutes %d Seconds %d"; the hours run on past a day.
    static QString UpTimeText(qint64 seconds);

    const QDateTime &StartTime() const { return FStartTime; }

private:
    TEventLogWriter &FWriter;
    const TDataModuleConfig &FConfig;
    TQueueStatusSource &FQueue;
    const TSystemFacts &FFacts;
    const TClock &FClock;
    const QDateTime FStartTime;
    // `startTime` moved onto the monotonic clock when this object is made; the up time runs on
    // that clock from there, since a wall clock set or stepped by NTP would add or take away hours.
    const qint64 FStartMs;
};
