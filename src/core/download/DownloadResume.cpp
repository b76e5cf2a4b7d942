/*
 * Picks from response headers the value that identifies a file's version, stores it on disk beside
 * the partial download and later checks an answer against it. ValidatorOf's result is meant for
 * Write, and what Read returns goes to Contradicts. Nothing is held in memory: the side file,
 * found through tempName, is the sole state between runs.
 */
#include "download/DownloadResume.h"

#include "platform/EOrvError.h"

#include <QFile>

#include <limits>

namespace DownloadResume {

namespace {

// A validator is one short header value; anything longer is no file of ours.
constexpr qint64 MaxValidatorSize = 1024;

bool IsEtag(const QByteArray &validator)
{
    return validator.startsWith('"') || validator.startsWith("W/");
}

bool ToNumber(const QByteArray &text, qint64 &number)
{
    bool ok = false;
    // Text that overflows qint64 clears ok just as non-digits do; "-5" parses but fails the sign
    // check.
    number = text.trimmed().toLongLong(&ok);
    return ok && number >= 0;
}

} // namespace

QString ValidatorPath(const QString &tempName)
{
    return tempName + QStringLiteral(".if-range");
}

QByteArray Read(const QString &tempName)
{
    QFile file(ValidatorPath(tempName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Asking for 1025 bytes lets the size check notice an overlong value. Trimming first tolerates
    // a final newline.
    const QByteArray text = file.read(MaxValidatorSize + 1).trimmed();
    // A value with a line break would be a second header line.
    if (text.size() > MaxValidatorSize || text.contains('\n') || text.contains('\r'))
        return {};
    return text;
}

void Write(const QString &tempName, const QByteArray &validator)
{
    const QString path = ValidatorPath(tempName);
    // The old value goes first, so a failed write cannot leave it paired with a newer body.
    if (!Remove(tempName))
        throw EOrvError(QStringLiteral("Cannot remove %1").arg(path));
    if (validator.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(validator) != validator.size() ||
        !file.flush()) {
        // Taken before close(), which clears the error text.
        const QString reason = file.errorString();
        file.close();
        file.remove();
        throw EOrvError(QStringLiteral("Cannot write %1: %2").arg(path, reason));
    }
}

bool Remove(const QString &tempName)
{
    QFile file(ValidatorPath(tempName));
    return !file.exists() || file.remove();
}

QByteArray Header(const THeaders &headers, const QByteArray &name)
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QByteArray ValidatorOf(const THeaders &headers)
{
    const QByteArray etag = Header(headers, "ETag");
    if (etag.startsWith('"') && etag.size() >= 2)
        return etag;
    return Header(headers, "Last-Modified");
}

bool Contradicts(const QByteArray &kept, const THeaders &headers)
{
    // The kept value's form picks the header, so a date is never compared with an ETag.
    const QByteArray now = Header(headers, IsEtag(kept) ? "ETag" : "Last-Modified");
    return !now.isEmpty() && now != kept;
}

std::optional<TContentRange> ParseContentRange(const QByteArray &value)
{
    const QByteArray text = value.trimmed();
    if (!text.startsWith("bytes "))
        return std::nullopt;
    const QByteArray bounds = text.mid(6); // "first-last/total"
    const qsizetype dash = bounds.indexOf('-');
    const qsizetype slash = bounds.indexOf('/');
    if (dash <= 0 || slash <= dash)
        return std::nullopt;
    TContentRange range;
    if (!ToNumber(bounds.left(dash), range.First) ||
        !ToNumber(bounds.mid(dash + 1, slash - dash - 1), range.Last) || range.Last < range.First ||
        range.Last == std::numeric_limits<qint64>::max()) // its end, Last + 1, must be a size too
        return std::nullopt;
    const QByteArray total = bounds.mid(slash + 1).trimmed();
    // With Last 199 the total must be at least 200; "*" leaves Total at -1.
    if (total != "*" && (!ToNumber(total, range.Total) || range.Total <= range.Last))
        return std::nullopt;
    return range;
}

} // namespace DownloadResume
