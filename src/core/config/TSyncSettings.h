#pragma once

#include <QString>

// The "Sync" section of the settings: the display's sync group. An empty Group means no group.
// Key is the group's shared secret: it is never logged, shown or put into the metrics.
struct TSyncSettings {
    static constexpr int DefaultPort = 47810;

    QString Group;
    QString Key;
    QString Address = QStringLiteral("239.255.77.77"); // the multicast group; empty = none
    int Port = DefaultPort;
    QString Peers; // comma-separated "host" or "host:port", each sent every message by unicast

    bool operator==(const TSyncSettings &) const = default;
};
