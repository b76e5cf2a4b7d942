#pragma once

#include <QString>

// One file to fetch: where from, where to, and the media item it belongs to.
class TDownloadRecord final {
public:
    TDownloadRecord(const QString &AMediaID, const QString &AFileName, const QString &AFileUri)
        : FMediaID(AMediaID), FFileName(AFileName), FFileURI(AFileUri)
    {
    }

    const QString &MediaID() const { return FMediaID; }
    void SetMediaID(const QString &value) { FMediaID = value; }
    // The full local path the file is stored under.
    const QString &FileName() const { return FFileName; }
    void SetFileName(const QString &value) { FFileName = value; }
    const QString &FileURI() const { return FFileURI; }
    void SetFileURI(const QString &value) { FFileURI = value; }

private:
    QString FMediaID;
    QString FFileName;
    QString FFileURI;
};
