/*
 * Reads an INI file into a list of raw lines and edits that list in place, which is how comments
 * and unknown keys survive a save. There is no parsed table: each lookup scans the lines again,
 * FindSection for the header and FindKey from there to the next header. The typed readers go
 * through Value, and the typed writers through WriteString, which changes one line and then saves,
 * unless the object is held. Save joins the lines through Content and replaces the file, but
 * refuses if the first read failed.
 */
#include "config/TIniFile.h"

#include "platform/DurableFile.h"
#include "platform/EOrvError.h"

#include <QFile>
#include <QFileInfo>

#include <limits>

namespace {

const QByteArray utf8Bom("\xEF\xBB\xBF");

// Section name of a "[Name]" line, or nothing.
std::optional<QString> sectionName(const QByteArray &line)
{
    const QString text = QString::fromUtf8(line).trimmed();
    if (!text.startsWith(u'['))
        return std::nullopt;
    // For "[Kiosk]" the bracket is at 6, so mid(1, 5) gives "Kiosk"; text after the bracket is
    // ignored. A line such as "[Kiosk" opens no section, and keyLine refuses it as well, so it is
    // simply carried along.
    const qsizetype close = text.indexOf(u']');
    if (close < 0)
        return std::nullopt;
    return text.mid(1, close - 1).trimmed();
}

struct TKeyLine {
    QString Key;
    QString Value;
};

std::optional<TKeyLine> keyLine(const QByteArray &line)
{
    const QString text = QString::fromUtf8(line);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#') || trimmed.startsWith(u'['))
        return std::nullopt;
    // The first equals sign splits the line, so "Peers=a=b" has the value "a=b". A comment mark
    // later in the line belongs to the value: "Left=5 ; note" does not read as a number and gives
    // the default.
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 0)
        return std::nullopt;
    return TKeyLine{text.left(equals).trimmed(), text.mid(equals + 1).trimmed()};
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Checked before Qt's conversions, which by themselves would also accept things like blanks around
// the number.
bool allDigits(QStringView text, int base)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool digit = u >= u'0' && u <= u'9';
        const bool hex = (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
        if (!digit && !(base == 16 && hex))
            return false;
    }
    return true;
}

} // namespace

TIniFile::TIniFile(const QString &fileName) : TIniFile(fileName, fileName, false)
{
}

TIniFile TIniFile::Held(const QString &readFrom, const QString &fileName)
{
    return TIniFile(fileName, readFrom, true);
}

TIniFile::TIniFile(const QString &fileName, const QString &readFrom, bool held)
    : FFileName(fileName), FHeld(held)
{
    QFile file(readFrom);
    // A missing file leaves FReadError empty, so a later Save may create it; a file that exists
    // but does not open sets it, which blocks Save.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        // Save's message already names fileName, so the path is added only when another file was
        // read.
        FReadError =
            readFrom == fileName ? file.errorString() : readFrom + QStringLiteral(": ") + file.errorString();
        return;
    }
    QByteArray content = file.readAll();
    // A byte-order mark (some editors put one in front) would hide the first section's name; it
    // is kept aside and written back in front.
    if (content.startsWith(utf8Bom)) {
        FByteOrderMark = utf8Bom;
        content.remove(0, utf8Bom.size());
    }
    // One CRLF anywhere decides for the whole file: Content then ends every line with CRLF.
    if (content.contains("\r\n"))
        FLineBreak = "\r\n";
    FLines = content.split('\n');
    // split leaves one empty piece after a final line break.
    if (!FLines.isEmpty() && FLines.last().isEmpty())
        FLines.removeLast();
    for (QByteArray &line : FLines)
        if (line.endsWith('\r'))
            line.chop(1);
}

std::optional<qsizetype> TIniFile::FindSection(const QString &section) const
{
    // The first match wins, so a second section of the same name is neither read nor written.
    for (qsizetype i = 0; i < FLines.size(); ++i) {
        const auto name = sectionName(FLines[i]);
        if (name && sameName(*name, section))
            return i;
    }
    return std::nullopt;
}

std::optional<qsizetype> TIniFile::FindKey(qsizetype sectionLine, const QString &key) const
{
    for (qsizetype i = sectionLine + 1; i < FLines.size() && !sectionName(FLines[i]); ++i) {
        const auto entry = keyLine(FLines[i]);
        if (entry && sameName(entry->Key, key))
            return i;
    }
    return std::nullopt;
}

std::optional<QString> TIniFile::Value(const QString &section, const QString &key) const
{
    const auto sectionLine = FindSection(section);
    if (!sectionLine)
        return std::nullopt;
    const auto line = FindKey(*sectionLine, key);
    if (!line)
        return std::nullopt;
    // No check is needed, as FindKey returns only lines that keyLine accepted.
    return keyLine(FLines[*line])->Value;
}

bool TIniFile::SectionExists(const QString &section) const
{
    return FindSection(section).has_value();
}

bool TIniFile::ValueExists(const QString &section, const QString &key) const
{
    return Value(section, key).has_value();
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    return Value(section, key).value_or(defaultValue);
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    const auto text = Value(section, key);
    if (!text)
        return defaultValue;
    const auto value = ParseInteger(*text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    return value ? static_cast<int>(*value) : defaultValue;
}

qint64 TIniFile::ReadInt64(const QString &section, const QString &key, qint64 defaultValue) const
{
    const auto text = Value(section, key);
    if (!text)
        return defaultValue;
    return ParseInteger(*text, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max())
        .value_or(defaultValue);
}

bool TIniFile::ReadBool(const QString &section, const QString &key, bool defaultValue) const
{
    // Any number but 0 is true, so "2" and "-1" are; a word such as "true" is no number and gives
    // the default.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

std::optional<qint64> TIniFile::ParseInteger(const QString &text, qint64 min, qint64 max)
{
    bool ok = false;
    if (text.size() > 2 && (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X")))) {
        const QStringView digits = QStringView(text).mid(2);
        if (!allDigits(digits, 16))
            return std::nullopt;
        const qulonglong value = digits.toULongLong(&ok, 16);
        // Compared while still unsigned: for an int, 0x7FFFFFFF passes as 2147483647, and
        // 0x80000000 is refused instead of wrapping to a negative number.
        if (!ok || value > static_cast<qulonglong>(max))
            return std::nullopt;
        return static_cast<qint64>(value);
    }
    // The sign is left out for the digit check alone; the conversion below gets the full text. A
    // lone "-" leaves no digits and is refused, and so is "-0x10", because of its x.
    const QStringView unsignedPart =
        (text.startsWith(u'-') || text.startsWith(u'+')) ? QStringView(text).mid(1) : QStringView(text);
    if (!allDigits(unsignedPart, 10))
        return std::nullopt;
    const qlonglong value = text.toLongLong(&ok, 10);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    QString clean = value;
    clean.replace(u'\r', u' ').replace(u'\n', u' ');
    const QByteArray line = key.toUtf8() + '=' + clean.toUtf8();
    // Kept for the rollback below; Qt shares the list's data until FLines changes.
    const QList<QByteArray> before = FLines;
    if (const auto sectionLine = FindSection(section)) {
        if (const auto keyLineIndex = FindKey(*sectionLine, key)) {
            // The whole line is replaced, so the key takes the caller's spelling and blanks around
            // the equals sign go.
            FLines[*keyLineIndex] = line;
        } else {
            // After the section's last non-blank line, so a blank line before the next section stays.
            qsizetype insertAt = *sectionLine + 1;
            // With "[Player]", "Left=0", a blank line and "[Debug]", insertAt goes from 1 to 2,
            // and the new key lands right under "Left=0".
            for (qsizetype i = insertAt; i < FLines.size() && !sectionName(FLines[i]); ++i)
                if (!FLines[i].trimmed().isEmpty())
                    insertAt = i + 1;
            FLines.insert(insertAt, line);
        }
    } else {
        // Puts one blank line before a new section, unless the file is empty or already ends in
        // one.
        if (!FLines.isEmpty() && !FLines.last().trimmed().isEmpty())
            FLines.append(QByteArray());
        FLines.append('[' + section.toUtf8() + ']');
        FLines.append(line);
    }
    if (FHeld)
        return;
    try {
        Save();
    } catch (...) {
        // The file kept its old content, so memory goes back to match it before the caller sees
        // the error.
        FLines = before;
        throw;
    }
}

void TIniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteInt64(const QString &section, const QString &key, qint64 value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QByteArray TIniFile::Content() const
{
    QByteArray content = FByteOrderMark;
    // The last line gets a break too, even if the file that was read had none there.
    for (const QByteArray &line : FLines)
        content += line + FLineBreak;
    return content;
}

void TIniFile::Save(const DurableFile::TSyncCalls &calls) const
{
    // In the held form this also stops the write when the unreadable file was readFrom and not
    // FFileName itself.
    if (!FReadError.isEmpty())
        throw EOrvError(
            QStringLiteral("Cannot write %1: it could not be read (%2)").arg(FFileName, FReadError));
    // A file that exists read-only stays unchanged even though the folder would let a new file
    // take its place.
    const QFileInfo info(FFileName);
    if (info.exists() && !info.isWritable())
        throw EOrvError(QStringLiteral("Cannot write %1: the file is read-only").arg(FFileName));
    // Written to a new file that replaces the old one only when complete and on the disk, so a
    // crash, a full disk or a power cut never leaves a half-written or empty settings file.
    DurableFile::Replace(FFileName, Content(), calls);
}
