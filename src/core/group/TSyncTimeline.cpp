#include "group/TSyncTimeline.h"

// The interface carries signals: this file gives moc a place for their code.
