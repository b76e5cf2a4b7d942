#pragma once

#include <QString>

namespace StateFolder {

// Where state that must survive a restart but is neither media nor settings lives (the last good
// playlist answer, event log copies not yet delivered): "Orvanta" in $XDG_STATE_HOME, else in
// ~/.local/state. Not created here.
QString Path();

} // namespace StateFolder
