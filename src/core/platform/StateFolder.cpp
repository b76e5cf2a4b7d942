#include "platform/StateFolder.h"

#include <QDir>

namespace StateFolder {

QString Path()
{
    // An XDG base directory must be an absolute path; a relative one is ignored.
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    const QString base = !state.isEmpty() && QDir::isAbsolutePath(state)
                             ? state
                             : QDir::homePath() + QStringLiteral("/.local/state");
    return QDir(base).filePath(QStringLiteral("Orvanta"));
}

} // namespace StateFolder
