#pragma once

#include <QString>

#include <memory>

class TMediaElement;

// What the play scheduler (TPlayScheduler) needs from the player window. The window implements
// it; tests use a fake. Everything is called on the user-interface thread from inside
// TPlayScheduler::ShowNext.
//
// The play timer is not part of it: the scheduler owns that timer, so the window keeps none. A
// presenter that needs the timer (a video sets it to its own length) calls
// TPlayScheduler::SetPlayTimerInterval.
class TPlayPresenter {
public:
    virtual ~TPlayPresenter() = default;

    // Puts the element on screen by its player type; the scheduler has logged "Showing element"
    // and never hands over a video while videos are off. May call TPlayScheduler::ShowNext again,
    // on the same thread, for a video that cannot play; the scheduler bounds how deep that nests. A
    // failure thrown from here ends the scheduling step with "Error TP2 ".
    virtual void ShowElement(const std::shared_ptr<TMediaElement> &element) = 0;
    // The element that the next start will most likely show, so that it can be made ready while the
    // current one plays (a picture decoded and scaled, a video opened). A hint only: called after
    // every scheduling step, it may name the same element again, and the next start may still pick
    // another one (a file gone, a merge in between). Null when the next start puts nothing new on
    // screen (a video while videos are off): what is held ready may be let go. Must not call
    // ShowNext.
    virtual void PrepareNext(const std::shared_ptr<TMediaElement> &element) = 0;
    // Moves the window to the configured place and size; called whenever an element starts.
    virtual void ChangeLocation() = 0;
    // The controller's "Now Playing" line: the file name of the element just handed to
    // ShowElement.
    virtual void ShowNowPlaying(const QString &fileName) = 0;

protected:
    TPlayPresenter() = default;
    TPlayPresenter(const TPlayPresenter &) = default;
    TPlayPresenter &operator=(const TPlayPresenter &) = default;
};
