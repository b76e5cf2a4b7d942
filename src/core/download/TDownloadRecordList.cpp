/*
 * Logs the creation and destruction of each list with its address as a decimal number, which pairs
 * the two messages.
 */
#include "download/TDownloadRecordList.h"

#include "diagnostics/TLogging.h"

namespace {
QString Identity(const TDownloadRecordList *list)
{
    return QString::number(reinterpret_cast<quintptr>(list));
}
} // namespace

TDownloadRecordList::TDownloadRecordList()
{
    TLogging::Send(QStringLiteral("Creating TDownloadRecordList ") + Identity(this));
}

TDownloadRecordList::~TDownloadRecordList()
{
    TLogging::Send(QStringLiteral("Destroying TDownloadRecordList ") + Identity(this));
    // The vector's own destructor promises no element order; popping from the back fixes it.
    while (!FItems.empty())
        FItems.pop_back();
}
