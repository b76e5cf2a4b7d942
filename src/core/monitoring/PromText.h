#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>

// Prometheus' text exposition format (version 0.0.4), as node_exporter's textfile collector reads
// it: for each family a "# HELP" and a "# TYPE" line, then its samples, one per line.
namespace PromText {

// A label value between double quotes: backslash, double quote and line feed escaped.
QString EscapeLabelValue(QStringView value);
// The text of a HELP line: backslash and line feed escaped (a double quote stands as it is).
QString EscapeHelp(QStringView help);

} // namespace PromText

// One exposition, built family by family in the order the calls come.
class TPromDocument final {
public:
    using TLabels = QList<QPair<QString, QString>>;

    // `type` is "gauge" or "counter" (a counter's name ends in "_total").
    void Family(const QString &name, const QString &type, const QString &help);
    // A sample of the family opened last; label names are the caller's constants, values escaped.
    void Sample(const QString &name, qint64 value, const TLabels &labels = {});
    // The same for a value with a fraction, in the shortest form that reads back the same.
    void SampleReal(const QString &name, double value, const TLabels &labels = {});
    const QString &Text() const { return FText; }

private:
    void Line(const QString &name, const QString &value, const TLabels &labels);

    QString FText;
};
