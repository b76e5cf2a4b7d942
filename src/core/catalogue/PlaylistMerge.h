#pragma once

#include "catalogue/TMediaElement.h"
#include "catalogue/TMediaLists.h"
#include "catalogue/TPlaylistTable.h"
#include "platform/TLocaleFormats.h"

#include <QString>

// The merge of the playlist table into the catalogue. The media module calls these from the
// completion step of a playlist request, holding its own lock.
namespace PlaylistMerge {

// Writes one table row onto an element, field by field in a fixed order; a conversion that fails
// throws EOrvError and leaves the fields written before it. basePath is the media folder that
// LocalLocation is joined to; a file name the program keeps there for itself (MediaFolderNames)
// gives no LocalLocation but a Refusal, logged as an error when the element first carries it.
void updateMediaRecord(const TPlaylistTable &table, int row, TMediaElement &element, const QString &basePath,
                       const TLocaleFormats &formats = TLocaleFormats::System());

// One mark-and-sweep merge under the catalogue lock: every row updates the element with its
// identity (playlist ID, media ID, order) or appends a new one to its playlist; then every element
// no row matched, and every playlist left empty, is dropped.
//
// On a row that cannot be written the merge stops there and throws: the earlier rows stay applied,
// a new element built for the failing row is discarded, nothing is swept, and the lock is released.
// On a normal return the caller reports the time of the merge to the controller window.
void updatePlaylist(const TPlaylistTable &table, TMediaLists &lists, const QString &basePath,
                    const TLocaleFormats &formats = TLocaleFormats::System());

} // namespace PlaylistMerge
