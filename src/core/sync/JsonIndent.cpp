/*
 * Copies the text in a single pass, breaking lines at brackets and commas outside strings; depth
 * and two string flags carry the state from one character to the next.
 */
#include "sync/JsonIndent.h"

#include <algorithm>

QString IndentJson(QStringView json, int indent)
{
    QString out;
    out.reserve(std::min(json.size() * 2, MaxIndentedSize));
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    const auto isBlank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
    const auto newLine = [&] {
        out += u'\n';
        out += QString(depth * indent, u' ');
    };
    for (qsizetype i = 0; i < json.size(); ++i) {
        const QChar c = json[i];
        if (inString) {
            out += c;
            // The flag lasts one character: in \\" the second backslash uses it up and the quote
            // ends the string, while in \" the quote is skipped.
            if (escaped)
                escaped = false;
            else if (c == u'\\')
                escaped = true;
            else if (c == u'"')
                inString = false;
            continue;
        }
        if (isBlank(c))
            continue;
        if (c == u'{' || c == u'[') {
            qsizetype next = i + 1;
            while (next < json.size() && isBlank(json[next]))
                ++next;
            out += c;
            if (next < json.size() && (json[next] == u'}' || json[next] == u']')) {
                out += json[next]; // an empty container stays on one line
                i = next;
            } else {
                // Level 64 still passes, level 65 gives up; an empty container never counts.
                if (++depth > MaxIndentDepth)
                    return json.toString();
                newLine();
            }
        } else if (c == u'}' || c == u']') {
            // Lowered before the line break, so the bracket lines up with its opener's line:
            // closing depth 2 at indent 4 writes 4 blanks.
            --depth;
            newLine();
            out += c;
        } else if (c == u',') {
            out += c;
            newLine();
            if (out.size() > MaxIndentedSize)
                return json.toString();
        } else if (c == u':') {
            out += QStringLiteral(": ");
        } else {
            out += c;
            if (c == u'"')
                inString = true;
        }
    }
    return out;
}
