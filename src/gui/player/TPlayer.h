#pragma once

#include "catalogue/TPlayerType.h"
#include "playback/TPlayPresenter.h"
#include "playback/TPlayScheduler.h"
#include "playback/TVideoOnScreen.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

class QMediaPlayer;
class QWebEngineView;
class TClock;
class TDataModuleConfig;
class TImageViewer;
class TMediaElement;
class TPicturePreparer;
class TVideoDeck;
class TVideoView;
class TWebDeck;
class TWindowOrder;

// The player window ("Player"), the application's main window: a borderless black window holding
// the three stacked surfaces (picture, video, web page) and the play monitor. It is the play
// scheduler's presenter.
//
// Ownership: the surfaces, the video deck (two media players), the web deck (two web views), the
// picture preparer and the monitor timer are Qt children of the window.
// The configuration, the clock and the window order are borrowed and must outlive the window; the
// scheduler is the program frame's, which destroys it before the window.
class TPlayer final : public QWidget, public TPlayPresenter {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPlayer)

public:
    // Restores the remembered place from section "Player" of the settings file.
    TPlayer(TDataModuleConfig &config, TClock &clock, QWidget *parent = nullptr);
    // Writes the current place to section "Player" of the settings file.
    ~TPlayer() override;

    // The play scheduler that presents through this window; until it is set nothing plays and
    // ShowNext does nothing. Watched, not owned.
    void SetScheduler(TPlayScheduler *scheduler) { FScheduler = scheduler; }
    // Null until SetScheduler and after the scheduler is gone.
    TPlayScheduler *Scheduler() const { return FScheduler.get(); }
    // The scheduling step, for the controller's "Next Item".
    void ShowNext();

    // What orders the program's windows when this one is shown or activated and when an element
    // starts; unset, the window orders nothing. Borrowed: it must outlive the window.
    void SetWindowOrder(const TWindowOrder *order) { FWindowOrder = order; }

    // TPlayPresenter
    void ShowElement(const std::shared_ptr<TMediaElement> &element) override;
    void PrepareNext(const std::shared_ptr<TMediaElement> &element) override;
    void ChangeLocation() override;
    void ShowNowPlaying(const QString &fileName) override;

    // The surfaces, for the tests and the benchmark.
    TImageViewer *ImageViewer() const { return FImageViewer; }
    // The media player of the video on screen (the deck's active one).
    QMediaPlayer *MediaPlayer() const;
    TVideoView *MediaPlayerControl() const { return FMediaPlayerControl; }
    // The web view on screen, or the one that showed the last page (the deck's active one).
    QWebEngineView *WebBrowser() const;
    // The two web views behind the web surface.
    TWebDeck *WebDeck() const { return FWebDeck; }
    // The two media players behind the video surface.
    TVideoDeck *VideoDeck() const { return FVideo; }
    // The pictures kept and prepared for the picture surface, within the settings' budget.
    TPicturePreparer *Pictures() const { return FPictures; }

signals:
    // The play monitor's text, once a second: the controller's "Player Details" line.
    void PlayerDetailsChanged(const QString &text);
    // The file name of the element just shown: the controller's "Now Playing" line.
    void NowPlayingChanged(const QString &fileName);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormDestroy();
    void FormActivate();
    void TimerPlayerMonitorTimer();

    // The window's size in the screen's physical pixels: what pictures are prepared for.
    QSize PictureArea() const;
    void ShowImageElement(const TMediaElement &element);
    void ShowVideoElement(const TMediaElement &element);
    void ShowWebElement(const TMediaElement &element);
    void ShowPlayer(TPlayerType type);
    void WebPageShown(const QUrl &url);
    void WebPageFailed(const QUrl &url, const QString &reason);

    void MediaPlayerDurationChanged(qint64 lengthMs);
    void MediaPlayerStatusChanged();
    void VideoFailed();
    TVideoOnScreen::TMediaStatus VideoStatus() const;
    void ApplyVideoStep(const TVideoOnScreen::TStep &step);
    void StopVideo();
    // The video leaves the screen; its media player is left to StopVideo or StopVideoUnder.
    void LeaveVideo();
    // After a picture has replaced a video: the picture painted, then the video's player stopped.
    void StopVideoUnder();
    // In a sync group, about twice a second while a video plays: keeps it at the leader's position
    // (VideoPace) through the media player's playback rate or a seek.
    void KeepVideoPace();
    void HidePointer(QWidget *widget);

    TDataModuleConfig &FConfig;
    TClock &FClock;
    QPointer<TPlayScheduler> FScheduler;

    TImageViewer *FImageViewer = nullptr;
    TVideoDeck *FVideo = nullptr;
    TVideoView *FMediaPlayerControl = nullptr;
    TWebDeck *FWebDeck = nullptr;
    TPicturePreparer *FPictures = nullptr;
    QTimer *FTimerPlayerMonitor = nullptr;
    QTimer *FTimerVideoPace = nullptr;

    const TWindowOrder *FWindowOrder = nullptr;

    // What the media player on screen reports goes through it; the window carries out its steps.
    TVideoOnScreen FVideoOnScreen;
    bool FActivating = false;
};
