#pragma once

#include <QString>

// The names the program keeps for itself in the media folder, which no media file may take. A
// media file is named after the last segment of its URL, so without this rule an item ending in
// "/playerevent.log" would be fetched and renamed over the live event log (and the server's bytes
// then uploaded as this display's records), and two items "x" and "x.dl" would write one
// temporary file.
//
// Kept by the program there: the event log "playerevent.log", its numbered copies
// "playerevent.log.<n>" and the temporary names it is rewritten through ("playerevent.log.*"); a
// download's temporary "<name>.dl" and the validator kept beside it, "<name>.dl.if-range". The
// names "." and ".." name no file in the folder. Compared without case, so the rule holds on a
// folder whose file system folds case too.
namespace MediaFolderNames {

// The event log's file name in the media folder.
inline constexpr char EventLogName[] = "playerevent.log";

// True for the event log and every name the program makes of it.
bool IsEventLog(const QString &name);

// Empty when `name` (a file name, no folder) may be a media file's name in the media folder;
// otherwise what the name is, for an error line ("the event log's name", ...). The empty name (an
// item whose URL ends in a separator) is not refused here: it names the folder itself, which the
// download refuses on its own.
QString Refusal(const QString &name);

} // namespace MediaFolderNames
