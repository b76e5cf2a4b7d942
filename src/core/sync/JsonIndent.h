#pragma once

#include <QString>
#include <QStringView>

// Re-indents a JSON text already known to be valid: one member or item a line, `indent` blanks a
// level, ": " after a key, empty containers on one line, blanks between tokens dropped. It works on
// the text rather than printing a parsed document so that the operator sees the server's own key
// order and number texts (a parsed object sorts its keys and prints numbers its own way).
QString IndentJson(QStringView json, int indent);
