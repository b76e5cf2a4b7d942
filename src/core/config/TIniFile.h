#pragma once

#include "platform/DurableFile.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Reader and writer of an INI settings file: "[Section]" lines open sections, "Key=Value" lines
// give values, ";" or "#" lines are comments. Section and key names are compared without regard to
// case; blanks around names and values are ignored.
//
// The file is read once, when the object is made (a missing file reads as empty). Every write
// reaches the file before it returns, except in the held form (Held), whose writes stay in memory
// until Save writes them all at once. Lines this object does not touch (other sections, other
// keys, comments) are kept byte for byte. Numbers are written in decimal, Booleans as 1 and 0.
// Reading a number: decimal, or hexadecimal when the text has more than two characters and starts
// with "0x"/"0X"; anything else, an empty text or a value out of the type's range gives the default.
class TIniFile final {
public:
    explicit TIniFile(const QString &fileName);
    // The held form: read from `readFrom` (which may be another file than `fileName`, such as a
    // seed that could not be copied into place), written to `fileName` by Save alone.
    static TIniFile Held(const QString &readFrom, const QString &fileName);

    const QString &FileName() const { return FFileName; }

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;

    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;
    qint64 ReadInt64(const QString &section, const QString &key, qint64 defaultValue) const;
    // Read as an integer with the default 1 or 0; true exactly when that integer is not 0.
    bool ReadBool(const QString &section, const QString &key, bool defaultValue) const;

    // Each throws EOrvError when the file cannot be written; the file then keeps its previous
    // content (the held form does not write, and does not throw). A line break in a string value
    // is written as a blank: the file is line based, and a value must not be able to add keys or
    // sections of its own.
    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteInt64(const QString &section, const QString &key, qint64 value);
    void WriteBool(const QString &section, const QString &key, bool value);

    // The file's text as it stands in memory, as Save writes it.
    QByteArray Content() const;
    // Writes the whole file now (DurableFile::Replace, with `calls` for its flushes). Throws
    // EOrvError when it cannot, or when the file that was read could not be read.
    void Save(const DurableFile::TSyncCalls &calls = {}) const;

    // The number rule above, for a value in [min, max].
    static std::optional<qint64> ParseInteger(const QString &text, qint64 min, qint64 max);

private:
    TIniFile(const QString &fileName, const QString &readFrom, bool held);

    std::optional<qsizetype> FindSection(const QString &section) const;
    std::optional<qsizetype> FindKey(qsizetype sectionLine, const QString &key) const;
    std::optional<QString> Value(const QString &section, const QString &key) const;

    QString FFileName;
    bool FHeld = false;
    QList<QByteArray> FLines;
    QByteArray FLineBreak = "\n";
    QByteArray FByteOrderMark; // the file's own, if it has one
    // Set when the file exists but could not be read: writing would lose what it holds.
    QString FReadError;
};
