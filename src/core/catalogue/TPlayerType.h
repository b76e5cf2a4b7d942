#pragma once

// Which presenter shows an element. The order matters: a new element starts as ptImage, the first
// value.
enum class TPlayerType { ptImage, ptVideo, ptUrl, ptUnknown };
