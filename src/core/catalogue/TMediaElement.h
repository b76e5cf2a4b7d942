#pragma once

#include "catalogue/TPictureCache.h"
#include "catalogue/TPlayerType.h"

#include <QString>

// One media item of one playlist, as the last merge wrote it.
//
// Lifetime: elements are always held through std::shared_ptr (see TMediaList.h). A playlist holds
// one reference; whoever keeps an element beyond a merge (the player's current element) holds its
// own, so an element dropped by a merge stays complete until the last holder lets go. The
// "Destroying TMediaElement" line is logged when the object really goes.
//
// Only the user-interface thread reads and writes elements.
class TMediaElement final {
public:
    TMediaElement();
    ~TMediaElement();
    TMediaElement(const TMediaElement &) = delete;
    TMediaElement &operator=(const TMediaElement &) = delete;
    TMediaElement(TMediaElement &&) = delete;
    TMediaElement &operator=(TMediaElement &&) = delete;

    // True when a file (not a directory) is at LocalLocation; never for a refused item (Refusal).
    // For a picture it decodes the file once per copy (a download that replaces the file brings a
    // new copy) to learn that it can be shown (PictureChecked, Animated) and keeps no pixels: the
    // player keeps decoded pictures within its memory budget (TPicturePreparer). A present picture
    // that cannot be decoded stays on disk and the answer is false, so it is passed over at once:
    // one "Error Cannot decode picture ..." line per copy names it and the reason, and Undecodable
    // tells the media module, which fetches it again by its own rule (TMediaVersions).
    bool Exists();
    // The text after the last slash, backslash or colon of Url (the whole Url when it has none).
    // Throws EOrvError when Url holds a character that cannot stand in a path.
    QString FileName() const;
    // Url followed by "[D]" when Exists() is true, else "[P]". May check the picture.
    QString StatusString();
    // The player type that MediaType asks for.
    TPlayerType GetPlayerType() const;

    const QString &Version() const { return FVersion; }
    void SetVersion(const QString &value) { FVersion = value; }
    const QString &MediaID() const { return FMediaID; }
    // MediaID and Order are the element's identity inside its playlist, which indexes it by them:
    // while the element is in a playlist they cannot change (EOrvError); writing the same value is
    // fine, as the merge does.
    void SetMediaID(const QString &value);
    const QString &Url() const { return FUrl; }
    void SetUrl(const QString &value) { FUrl = value; }
    const QString &Days() const { return FDays; }
    void SetDays(const QString &value) { FDays = value; }
    const QString &Description() const { return FDescription; }
    void SetDescription(const QString &value) { FDescription = value; }
    const QString &DisplayTags() const { return FDisplayTags; }
    void SetDisplayTags(const QString &value) { FDisplayTags = value; }
    qint32 Duration() const { return FDuration; }
    void SetDuration(qint32 value) { FDuration = value; }
    // Schedule fields, day-based date-times (see platform/DayTime.h); carried, never acted on.
    double EndDate() const { return FEndDate; }
    void SetEndDate(double value) { FEndDate = value; }
    double EndTime() const { return FEndTime; }
    void SetEndTime(double value) { FEndTime = value; }
    double StartDate() const { return FStartDate; }
    void SetStartDate(double value) { FStartDate = value; }
    double StartTime() const { return FStartTime; }
    void SetStartTime(double value) { FStartTime = value; }
    const QString &LocalLocation() const { return FLocalLocation; }
    void SetLocalLocation(const QString &value) { FLocalLocation = value; }
    // Why FileName cannot be this item's file in the media folder (a name the program keeps there,
    // MediaFolderNames); empty when it can. The merge sets it and then leaves LocalLocation empty:
    // such an item is never fetched, never present and never played.
    const QString &Refusal() const { return FRefusal; }
    void SetRefusal(const QString &value) { FRefusal = value; }
    const QString &MediaTags() const { return FMediaTags; }
    void SetMediaTags(const QString &value) { FMediaTags = value; }
    const QString &MediaType() const { return FMediaType; }
    // Stores the MIME type and derives PlayerType from it.
    void SetMediaType(const QString &value);
    bool Used() const { return FUsed; }
    void SetUsed(bool value) { FUsed = value; }
    qint32 Volume() const { return FVolume; }
    void SetVolume(qint32 value) { FVolume = value; }
    TPlayerType PlayerType() const { return FPlayerType; }
    void SetPlayerType(TPlayerType value) { FPlayerType = value; }
    const QString &Order() const { return FOrder; }
    void SetOrder(const QString &value);
    const QString &PlaylistID() const { return FPlaylistID; }
    void SetPlaylistID(const QString &value) { FPlaylistID = value; }
    const QString &PlaylistVersion() const { return FPlaylistVersion; }
    void SetPlaylistVersion(const QString &value) { FPlaylistVersion = value; }
    const QString &PlaylistDescription() const { return FPlaylistDescription; }
    void SetPlaylistDescription(const QString &value) { FPlaylistDescription = value; }
    // True once Exists has decoded the picture file.
    bool PictureChecked() const { return FPictureChecked; }
    // True when the picture file holds more than one frame (an animation), known once checked.
    bool Animated() const { return FAnimated; }
    // True when the copy of the picture Exists last looked at cannot be decoded; the decoder's
    // reason, naming the file, in UndecodableReason.
    bool Undecodable() const { return !FUndecodableReason.isEmpty(); }
    const QString &UndecodableReason() const { return FUndecodableReason; }

private:
    friend class TMediaList; // keeps FListings
    void CheckIdentityChange(const QString &current, const QString &value) const;

    // How many playlists hold this element.
    int FListings = 0;
    QString FVersion;
    QString FMediaID;
    QString FUrl;
    QString FDays;
    QString FDescription;
    QString FDisplayTags;
    qint32 FDuration = 0;
    double FEndDate = 0;
    double FEndTime = 0;
    QString FLocalLocation;
    QString FRefusal;
    QString FMediaTags;
    QString FMediaType;
    double FStartDate = 0;
    double FStartTime = 0;
    bool FUsed = false;
    qint32 FVolume = 0;
    TPlayerType FPlayerType = TPlayerType::ptImage;
    QString FOrder;
    QString FPlaylistID;
    QString FPlaylistVersion;
    QString FPlaylistDescription;
    bool FPictureChecked = false;
    bool FAnimated = false;
    QString FUndecodableReason;
    // The copy of the picture file that PictureChecked or Undecodable speak of.
    TPictureCache::TFileStamp FCheckedCopy;
};
