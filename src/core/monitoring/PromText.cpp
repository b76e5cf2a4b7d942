/*
 * Builds a metrics exposition by appending to one string, which each call extends. Family writes
 * the two header lines but keeps no record of the name, so the caller must follow it with samples
 * that carry the same name. Both sample methods turn their value into text and hand it to Line,
 * which escapes the label values.
 */
#include "monitoring/PromText.h"

#include <QLocale>

namespace PromText {

QString EscapeLabelValue(QStringView value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        // Escaping the backslash itself keeps a real line feed, written \n, apart from a backslash
        // followed by the letter n, written \\n.
        if (c == u'\\')
            out += QLatin1String("\\\\");
        else if (c == u'"')
            out += QLatin1String("\\\"");
        else if (c == u'\n')
            out += QLatin1String("\\n");
        else
            out += c;
    }
    return out;
}

QString EscapeHelp(QStringView help)
{
    QString out;
    out.reserve(help.size());
    for (const QChar c : help) {
        if (c == u'\\')
            out += QLatin1String("\\\\");
        else if (c == u'\n')
            out += QLatin1String("\\n");
        else
            out += c;
    }
    return out;
}

} // namespace PromText

void TPromDocument::Family(const QString &name, const QString &type, const QString &help)
{
    FText += QLatin1String("# HELP ") + name + u' ' + PromText::EscapeHelp(help) + u'\n';
    FText += QLatin1String("# TYPE ") + name + u' ' + type + u'\n';
}

void TPromDocument::Sample(const QString &name, qint64 value, const TLabels &labels)
{
    Line(name, QString::number(value), labels);
}

void TPromDocument::SampleReal(const QString &name, double value, const TLabels &labels)
{
    // QString::number ignores the system locale, so the decimal separator is a point everywhere.
    Line(name, QString::number(value, 'g', QLocale::FloatingPointShortest), labels);
}

void TPromDocument::Line(const QString &name, const QString &value, const TLabels &labels)
{
    FText += name;
    // Without labels the braces go too: "x 5" against "x{type="web"} 5".
    if (!labels.isEmpty()) {
        FText += u'{';
        for (qsizetype i = 0; i < labels.size(); ++i) {
            if (i > 0)
                FText += u',';
            FText +=
                labels[i].first + QLatin1String("=\"") + PromText::EscapeLabelValue(labels[i].second) + u'"';
        }
        FText += u'}';
    }
    FText += u' ' + value + u'\n';
}
