#pragma once

// Severity of a diagnostic message; a smaller value is more severe.
enum class TLogSeverity { fatal = 0, error = 1, info = 2, debug = 3, debug2 = 4 };

// What an error concerns, carried with each message beside its severity (the fleet metrics count
// errors by it). Never part of the line: the text is the operators' alone, and rewording it moves
// no count.
enum class TErrorKind { download, event_log, other, playback, upload };
