// The diagnostics window's view of the playlist answer: any text the server sends is re-indented
// without harm, and a valid JSON text stays the same document, indented or returned as it came.
#include "FuzzSupport.h"

#include "sync/JsonIndent.h"

#include <QJsonDocument>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::SetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    // The window indents by 4.
    const QString indented = IndentJson(text, 4);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return 0;
    QJsonParseError again{};
    const QJsonDocument reread = QJsonDocument::fromJson(indented.toUtf8(), &again);
    if (again.error != QJsonParseError::NoError || reread != document)
        FuzzSupport::Fail("the indented text is another document",
                          text + QStringLiteral("\n->\n") + indented);
    return 0;
}
