#include "player/ui/TPlayerPlace.h"

#include "platform/EOrvError.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <array>

// A small reader and writer of just these four keys, kept here until the settings file has a
// reader and writer of its own: section and key names compared without case, "key=value" lines,
// every other line kept as it was.
namespace {

constexpr QLatin1StringView section("Player");
constexpr std::array<QLatin1StringView, 4> keys = {QLatin1StringView("Left"), QLatin1StringView("Top"),
                                                   QLatin1StringView("Width"), QLatin1StringView("Height")};

struct TIniLines {
    QStringList Lines;
    bool Crlf = false;
    qsizetype SectionLine = -1; // index of "[Player]", -1 when absent
    qsizetype SectionEnd = 0;   // index after the section's last line
};

bool ReadLines(const QString &fileName, TIniLines &ini)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(file.readAll());
    ini.Crlf = text.contains(QLatin1String("\r\n"));
    ini.Lines = text.split(u'\n');
    if (!ini.Lines.isEmpty() && ini.Lines.last().isEmpty())
        ini.Lines.removeLast(); // the final line break
    for (QString &line : ini.Lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    for (qsizetype i = 0; i < ini.Lines.size(); ++i) {
        const QString line = ini.Lines[i].trimmed();
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            if (ini.SectionLine >= 0)
                break;
            if (line.mid(1, line.size() - 2).trimmed().compare(section, Qt::CaseInsensitive) == 0)
                ini.SectionLine = i;
        }
        if (ini.SectionLine >= 0 && !line.isEmpty())
            ini.SectionEnd = i + 1;
    }
    return true;
}

// Index of the key's line inside the section, or -1.
qsizetype FindKey(const TIniLines &ini, QLatin1StringView key)
{
    for (qsizetype i = ini.SectionLine + 1; i < ini.SectionEnd; ++i) {
        const QString &line = ini.Lines[i];
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0 && line.left(equals).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int ReadInt(const TIniLines &ini, QLatin1StringView key, int fallback)
{
    const qsizetype i = FindKey(ini, key);
    if (i < 0)
        return fallback;
    bool ok = false;
    const int value = ini.Lines[i].mid(ini.Lines[i].indexOf(u'=') + 1).trimmed().toInt(&ok);
    return ok ? value : fallback;
}

} // namespace

QRect TPlayerPlace::Read(const QString &fileName, const QRect &current)
{
    TIniLines ini;
    if (!ReadLines(fileName, ini) || ini.SectionLine < 0)
        return current;
    QRect place = current;
    place.moveLeft(ReadInt(ini, keys[0], current.left()));
    place.moveTop(ReadInt(ini, keys[1], current.top()));
    place.setWidth(ReadInt(ini, keys[2], current.width()));
    place.setHeight(ReadInt(ini, keys[3], current.height()));
    return place;
}

void TPlayerPlace::Write(const QString &fileName, const QRect &place)
{
    TIniLines ini;
    // A missing file is fine: it is created with the one section.
    if (!ReadLines(fileName, ini) && QFile::exists(fileName))
        throw EOrvError(QStringLiteral("Cannot read ") + fileName);
    if (ini.SectionLine < 0) {
        ini.Lines.append(u'[' + QString(section) + u']');
        ini.SectionLine = ini.Lines.size() - 1;
        ini.SectionEnd = ini.Lines.size();
    }
    const std::array<int, 4> values = {place.left(), place.top(), place.width(), place.height()};
    for (size_t k = 0; k < keys.size(); ++k) {
        const QString line = QString(keys[k]) + u'=' + QString::number(values[k]);
        const qsizetype i = FindKey(ini, keys[k]);
        if (i >= 0) {
            ini.Lines[i] = line;
        } else {
            ini.Lines.insert(ini.SectionEnd, line);
            ++ini.SectionEnd;
        }
    }
    const QString newline = ini.Crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write((ini.Lines.join(newline) + newline).toUtf8()) < 0 ||
        !file.commit())
        throw EOrvError(QStringLiteral("Cannot write ") + fileName);
}
