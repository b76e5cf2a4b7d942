#pragma once

#include "playback/TVideoOnScreen.h"

#include <QString>

#include <functional>

class TPlayScheduler;

// Carries out what TVideoOnScreen decided about the video on screen, so the player window and the
// tests run the same steps. The parts that need the media player stay with its owner, the window:
// the media framework's reason for a failure and stopping the player.
namespace VideoStep {

// In order: the play timer's interval and a failure of `file` go to the scheduler, then the media
// player is stopped, then playback moves on: at once, or queued to the event loop when the media
// player is still inside its own signal (the next step may reopen it). Without a scheduler only
// the stop is carried out. `failureReason` is asked only when a failure is reported.
void Apply(const TVideoOnScreen::TStep &step, const QString &file, TPlayScheduler *scheduler,
           const std::function<QString()> &failureReason, const std::function<void()> &stop);

} // namespace VideoStep
