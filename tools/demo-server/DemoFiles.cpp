/*
 * Resolve turns a requested name into a path in two stages: IsSafeName checks the text alone, then
 * the file system is asked where the name really leads. ContentType looks only at the extension
 * and never opens the file.
 */
#include "DemoFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace DemoFiles {

bool IsSafeName(const QString &name)
{
    // One first character plus up to 127 more gives the limit of 128. The pattern allows single
    // dots, so a name such as "a..b" needs the separate test to be refused.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.,&@+-]{0,127}$"));
    return pattern.match(name).hasMatch() && !name.contains(QStringLiteral(".."));
}

std::optional<QString> Resolve(const QString &folder, const QString &name)
{
    if (!IsSafeName(name))
        return std::nullopt;
    // The root is made canonical as well, since the parent test compares it with a canonical path.
    // It is empty if the folder does not exist.
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        return std::nullopt;
    const QFileInfo info(QDir(root).filePath(name));
    // canonicalFilePath follows links, so a link that points elsewhere fails the parent test.
    const QString real = info.canonicalFilePath();
    // A link to another file directly in this folder passes; one into a subfolder does not.
    if (real.isEmpty() || !QFileInfo(real).isFile() || QFileInfo(real).absolutePath() != root)
        return std::nullopt;
    return real;
}

QString ContentType(const QString &name)
{
    // Only the part after the last dot counts, in either case: "a.b.PNG" is a PNG.
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (suffix == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    if (suffix == QLatin1String("webm"))
        return QStringLiteral("video/webm");
    if (suffix == QLatin1String("ogv") || suffix == QLatin1String("ogg"))
        return QStringLiteral("video/ogg");
    if (suffix == QLatin1String("mp4"))
        return QStringLiteral("video/mp4");
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm"))
        return QStringLiteral("text/html; charset=utf-8");
    return QStringLiteral("application/octet-stream");
}

} // namespace DemoFiles
