#pragma once

#include <QString>

// One file to fetch: where from, where to, and the media item it belongs to. A record that
// replaces is for a file already there that is to be fetched again (a new version): the copy on
// disk stays in place, and playable, until the new one is complete.
class TDownloadRecord final {
public:
    TDownloadRecord(const QString &AMediaID, const QString &AFileName, const QString &AFileUri,
                    bool AReplace = false)
        : FMediaID(AMediaID), FFileName(AFileName), FFileURI(AFileUri), FReplace(AReplace)
    {
    }

    const QString &MediaID() const { return FMediaID; }
    void SetMediaID(const QString &value) { FMediaID = value; }
    // The full local path the file is stored under.
    const QString &FileName() const { return FFileName; }
    void SetFileName(const QString &value) { FFileName = value; }
    const QString &FileURI() const { return FFileURI; }
    void SetFileURI(const QString &value) { FFileURI = value; }
    bool Replace() const { return FReplace; }

private:
    QString FMediaID;
    QString FFileName;
    QString FFileURI;
    bool FReplace = false;
};
