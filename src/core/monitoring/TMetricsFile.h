#pragma once

#include <QString>

// The metrics file node_exporter's textfile collector reads: "orvanta_player.prom" in a folder
// of the operator's choice (setting Monitoring/MetricsFolder, relative to the working directory;
// empty means no file at all).
//
// Every write goes to a temporary file in the same folder that is then renamed over the old one,
// so the collector, which may read at any moment, sees the previous file or the next, never half
// of one. A missing folder is created. A failing write is logged once as "Error writing metrics
// ..." until one succeeds again; the next write simply tries afresh.
class TMetricsFile final {
public:
    static constexpr const char *FileName = "orvanta_player.prom";

    explicit TMetricsFile(const QString &folder);

    bool Enabled() const { return !FPath.isEmpty(); }
    // Empty when not enabled.
    const QString &Path() const { return FPath; }
    // False when the file could not be written (or nothing is enabled).
    bool Write(const QString &text);

private:
    bool Fail(const QString &why);

    QString FPath;
    bool FFailing = false;
};
