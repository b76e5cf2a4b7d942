#pragma once

#include <QString>
#include <QStringView>

// Re-indents a JSON text already known to be valid: one member or item a line, `indent` blanks a
// level, ": " after a key, empty containers on one line, blanks between tokens dropped. It works on
// the text rather than printing a parsed document so that the operator sees the server's own key
// order and number texts (a parsed object sorts its keys and prints numbers its own way).
//
// A hostile or broken server must not make this copy huge: each line grows by its depth times
// `indent`, so past MaxIndentDepth levels, or once the indented copy would pass MaxIndentedSize
// characters, the server's text is returned as it came.
inline constexpr int MaxIndentDepth = 64;
inline constexpr qsizetype MaxIndentedSize = 8 * 1024 * 1024;
QString IndentJson(QStringView json, int indent);
