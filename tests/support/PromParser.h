/*
 * Parse reads the text one line at a time. HELP and TYPE lines fill the Help and Types maps, and
 * sample lines pass through ReadLabels into Samples. A broken rule adds a message and reading goes
 * on, so one call can report several faults. The state that spans lines (the current name, the
 * names already left, the series seen) is local to Parse, so separate calls do not affect each
 * other. Tests then query the result through Find.
 */
#pragma once

#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// A reader of Prometheus' text exposition format (0.0.4) that is strict where the textfile
// collector is: names and label names by their grammar, label values with only the three
// escapes, each family's samples together and after its TYPE, no series twice. Each rule broken
// becomes one line of Errors, so a test shows all that is wrong with a file at once.
namespace PromParser {

// Labels is a QMap, so iteration goes by label name and not by the order written in the file.
// Parse relies on that to spot repeated series.
struct TSample {
    QString Name;
    QMap<QString, QString> Labels;
    double Value = 0;
};

// Samples keeps file order, and a sample with a bad name or value is still stored. Check Errors
// before relying on the rest.
struct TExposition {
    QMap<QString, QString> Types;
    QMap<QString, QString> Help;
    QList<TSample> Samples;
    QStringList Errors;

    // The samples of `name` whose labels include `labels`.
    QList<TSample> Find(const QString &name, const QMap<QString, QString> &labels = {}) const
    {
        QList<TSample> found;
        for (const TSample &s : Samples) {
            bool match = s.Name == name;
            // value() gives an empty string for an absent label, so a filter of {"job", ""} also
            // matches samples that have no "job" label. An empty filter matches on the name alone.
            for (auto it = labels.begin(); match && it != labels.end(); ++it)
                match = s.Labels.value(it.key()) == it.value();
            if (match)
                found.append(s);
        }
        return found;
    }
};

// HELP text: a backslash escapes a backslash or stands for a line feed as "\n".
inline QString UnescapeHelp(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Both characters of an escape are consumed together, so backslash, backslash, n becomes a
        // backslash and the letter n, not a backslash and a line feed. A backslash before another
        // character, or at the end, is kept as it stands.
        if (text[i] == u'\\' && i + 1 < text.size() && (text[i + 1] == u'\\' || text[i + 1] == u'n'))
            out += text[++i] == u'n' ? QChar(u'\n') : QChar(u'\\');
        else
            out += text[i];
    }
    return out;
}

inline bool ValidName(const QString &name, bool label)
{
    // The two grammars differ only in the colon, which metric names allow and label names do not.
    // Both need at least one character, so an empty name fails.
    static const QRegularExpression metric(QStringLiteral("^[a-zA-Z_:][a-zA-Z0-9_:]*$"));
    static const QRegularExpression labelName(QStringLiteral("^[a-zA-Z_][a-zA-Z0-9_]*$"));
    return (label ? labelName : metric).match(name).hasMatch();
}

// Reads `{name="value",...}` from `pos` (at the brace) up to and past the closing brace.
inline bool ReadLabels(const QString &line, qsizetype &pos, QMap<QString, QString> &labels, QString &error)
{
    // The caller must have checked that a brace stands at `pos`. On failure `pos` and `labels` are
    // left half advanced, so the caller has to drop the line.
    ++pos;
    while (pos < line.size() && line[pos] != u'}') {
        // The name is everything up to the equals sign, so a stray space lands in it and fails
        // ValidName.
        const qsizetype eq = line.indexOf(u'=', pos);
        // The comma operator sets `error` first and then returns false.
        if (eq < 0 || eq + 1 >= line.size() || line[eq + 1] != u'"')
            return error = QStringLiteral("label without =\""), false;
        const QString name = line.mid(pos, eq - pos);
        if (!ValidName(name, true) || labels.contains(name))
            return error = QStringLiteral("bad or repeated label name ") + name, false;
        QString value;
        pos = eq + 2;
        // `pos` starts on the first character after the opening quote. The break skips the
        // increment, so the loop ends with `pos` on the closing quote.
        for (;; ++pos) {
            if (pos >= line.size())
                return error = QStringLiteral("unterminated label value"), false;
            const QChar c = line[pos];
            if (c == u'"')
                break;
            if (c != u'\\') {
                value += c;
                continue;
            }
            // A backslash at the end of the line gives a null QChar here, which falls through to
            // the bad escape error.
            const QChar next = pos + 1 < line.size() ? line[pos + 1] : QChar();
            if (next == u'\\' || next == u'"')
                value += next;
            else if (next == u'n')
                value += u'\n';
            else
                return error = QStringLiteral("bad escape in label value"), false;
            // This steps onto the escaped character and the loop's own increment steps past it, so
            // an escaped quote is not taken for the end of the value.
            ++pos;
        }
        labels.insert(name, value);
        ++pos;
        // A comma right before the closing brace is accepted, as in {a="1",}.
        if (pos < line.size() && line[pos] == u',')
            ++pos;
    }
    if (pos >= line.size())
        return error = QStringLiteral("unterminated label set"), false;
    ++pos;
    return true;
}

inline TExposition Parse(const QString &text)
{
    TExposition out;
    // Empty text fails this check too.
    if (!text.endsWith(u'\n'))
        out.Errors.append(QStringLiteral("the last line has no line feed"));
    QStringList closed; // families whose samples have ended
    QString current;
    QStringList series;
    // Text that ends in a line feed yields one empty last element, which the isEmpty test below
    // skips.
    const QStringList lines = text.split(u'\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString &line = lines[n];
        const QString at = QStringLiteral("line %1: ").arg(n + 1);
        if (line.isEmpty())
            continue;
        if (line.startsWith(u'#')) {
            // "# HELP x" splits into three parts and counts as HELP with empty text. "#HELP x" has
            // no separate "#" part, so it passes as a comment.
            const QStringList parts = line.split(u' ');
            if (parts.size() < 3 || (parts[1] != QLatin1String("HELP") && parts[1] != QLatin1String("TYPE")))
                continue; // a comment
            const QString &name = parts[2];
            if (!ValidName(name, false))
                out.Errors.append(at + QStringLiteral("bad name ") + name);
            if (parts[1] == QLatin1String("TYPE")) {
                static const QStringList types = {QStringLiteral("counter"), QStringLiteral("gauge"),
                                                  QStringLiteral("histogram"), QStringLiteral("summary"),
                                                  QStringLiteral("untyped")};
                if (parts.size() != 4 || !types.contains(parts[3]))
                    out.Errors.append(at + QStringLiteral("bad TYPE line"));
                if (out.Types.contains(name) || !out.Find(name).isEmpty())
                    out.Errors.append(at + QStringLiteral("TYPE repeated or after samples of ") + name);
                // A faulty TYPE line is recorded as well, with an empty type if the word is
                // missing.
                out.Types.insert(name, parts.value(3));
            } else {
                // section() returns everything from the fourth field on, so spaces inside the help
                // text survive.
                out.Help.insert(name, UnescapeHelp(line.section(u' ', 3)));
            }
            continue;
        }
        TSample sample;
        qsizetype pos = 0;
        while (pos < line.size() && line[pos] != u'{' && line[pos] != u' ')
            ++pos;
        sample.Name = line.left(pos);
        if (!ValidName(sample.Name, false))
            out.Errors.append(at + QStringLiteral("bad metric name ") + sample.Name);
        QString error;
        // A line whose labels cannot be read is left out of Samples and does not affect the
        // grouping and repeat checks below.
        if (pos < line.size() && line[pos] == u'{' && !ReadLabels(line, pos, sample.Labels, error)) {
            out.Errors.append(at + error);
            continue;
        }
        // What follows the labels is a value and at most one more word. An empty remainder splits
        // into one empty string, which is reported as a bad value.
        const QStringList rest = line.mid(pos).trimmed().split(u' ');
        bool ok = false;
        const QString value = rest.value(0);
        sample.Value = value == QLatin1String("+Inf")   ? qInf()
                       : value == QLatin1String("-Inf") ? -qInf()
                       : value == QLatin1String("NaN")  ? qQNaN()
                                                        : value.toDouble(&ok);
        if (!ok && value != QLatin1String("+Inf") && value != QLatin1String("-Inf") &&
            value != QLatin1String("NaN"))
            out.Errors.append(at + QStringLiteral("bad value ") + value);
        if (rest.size() > 2)
            out.Errors.append(at + QStringLiteral("trailing text"));
        // For names in the order a, b, a, the step to b moves a into `closed`, and the third line
        // finds it there and reports it.
        if (sample.Name != current) {
            if (closed.contains(sample.Name))
                out.Errors.append(at + QStringLiteral("samples of ") + sample.Name +
                                  QStringLiteral(" not together"));
            if (!current.isEmpty())
                closed.append(current);
            current = sample.Name;
        }
        // With the labels sorted, x{a="1",b="2"} and x{b="2",a="1"} build the same key. The
        // control character keeps neighbouring parts apart.
        QString key = sample.Name;
        for (auto it = sample.Labels.begin(); it != sample.Labels.end(); ++it)
            key += u'\x1f' + it.key() + u'=' + it.value();
        if (series.contains(key))
            out.Errors.append(at + QStringLiteral("series repeated"));
        series.append(key);
        out.Samples.append(sample);
    }
    return out;
}

} // namespace PromParser
