#include "player/TPlayer.h"

#include "catalogue/TMediaElement.h"
#include "catalogue/TPicturePreparer.h"
#include "config/TDataModuleConfig.h"
#include "diagnostics/TLogging.h"
#include "platform/DayTime.h"
#include "platform/EOrvError.h"
#include "platform/MachineMemory.h"
#include "platform/TClock.h"
#include "platform/TLocaleFormats.h"
#include "playback/PlayerPresentation.h"
#include "playback/TPlayScheduler.h"
#include "playback/VideoPace.h"
#include "playback/VideoStep.h"
#include "player/TImageViewer.h"
#include "player/TPlayerPlace.h"
#include "player/TVideoDeck.h"
#include "player/TVideoView.h"
#include "player/TWebDeck.h"
#include "windows/TWindowOrder.h"

#include <QMediaPlayer>
#include <QMouseEvent>
#include <QVideoSink>
#include <QWebEngineView>

using PlayerPresentation::TSurface;

namespace {

constexpr int MonitorIntervalMs = 1000;
// How often a video in a sync group is checked against the leader's position.
constexpr int VideoPaceIntervalMs = 500;

// Ends the image view's update bracket on every way out of ShowImageElement.
class TUpdateBracket final {
public:
    explicit TUpdateBracket(TImageViewer &viewer) : FViewer(viewer) { FViewer.BeginUpdate(); }
    ~TUpdateBracket() { FViewer.EndUpdate(); }
    TUpdateBracket(const TUpdateBracket &) = delete;
    TUpdateBracket &operator=(const TUpdateBracket &) = delete;

private:
    TImageViewer &FViewer;
};

// A web element's address, empty when it is not one the browser can go to.
QUrl webAddress(const TMediaElement &element)
{
    const QUrl url(element.Url());
    return url.isValid() && !url.scheme().isEmpty() ? url : QUrl();
}

} // namespace

TPlayer::TPlayer(TDataModuleConfig &config, TClock &clock, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), FConfig(config), FClock(clock)
{
    setObjectName(QStringLiteral("Player"));
    setWindowTitle(QStringLiteral("Player"));
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    setGeometry(0, 0, 640, 480);

    // Stacked in creation order, the first at the bottom; the picture view starts on top.
    FMediaPlayerControl = new TVideoView(this);
    FMediaPlayerControl->setObjectName(QStringLiteral("MediaPlayerControl1"));
    FMediaPlayerControl->hide();
    // In a sync group a frame goes on screen at the leader's position, the same hold behind it
    // on every display.
    FMediaPlayerControl->SetSchedule([this]() -> std::optional<qint64> {
        const std::optional<qint64> target = FScheduler ? FScheduler->SyncVideoTargetMs() : std::nullopt;
        return target ? std::optional<qint64>(*target - VideoPace::PresentationHoldMs) : std::nullopt;
    });
    FVideo = new TVideoDeck(*FMediaPlayerControl, this);
    FWebDeck = new TWebDeck(this);
    FWebDeck->setObjectName(QStringLiteral("WebDeck"));
    FPictures = new TPicturePreparer(
        TPictureCache::BudgetFor(FConfig.PictureMemoryMB(), MachineMemory::PhysicalBytes()), this);
    FImageViewer = new TImageViewer(this);
    FImageViewer->setObjectName(QStringLiteral("ImageViewer1"));
    for (QWidget *surface : {static_cast<QWidget *>(FImageViewer),
                             static_cast<QWidget *>(FMediaPlayerControl), static_cast<QWidget *>(FWebDeck)})
        surface->setGeometry(rect());

    connect(FVideo, &TVideoDeck::durationChanged, this, &TPlayer::MediaPlayerDurationChanged);
    connect(FVideo, &TVideoDeck::mediaStatusChanged, this, &TPlayer::MediaPlayerStatusChanged);
    connect(FVideo, &TVideoDeck::errorOccurred, this, &TPlayer::VideoFailed);
    connect(FVideo, &TVideoDeck::standbyFailed, this, [this](const QUrl &source, const QString &reason) {
        if (FScheduler)
            FScheduler->MediaFailed(source.toLocalFile(), reason);
    });
    connect(FWebDeck, &TWebDeck::pageShown, this, &TPlayer::WebPageShown);
    connect(FWebDeck, &TWebDeck::pageFailed, this, &TPlayer::WebPageFailed);

    HidePointer(this);
    HidePointer(FImageViewer);
    HidePointer(FMediaPlayerControl);
    HidePointer(FWebDeck);
    // The browser sets the pointer its page asks for on widgets of its own; keep it hidden there.
    for (QWidget *view : {FWebDeck->View(0), FWebDeck->View(1)}) {
        HidePointer(view);
        view->installEventFilter(this);
        for (QWidget *child : view->findChildren<QWidget *>()) {
            child->installEventFilter(this);
            HidePointer(child);
        }
    }
    setMouseTracking(true);

    FTimerPlayerMonitor = new QTimer(this);
    FTimerPlayerMonitor->setInterval(MonitorIntervalMs);
    connect(FTimerPlayerMonitor, &QTimer::timeout, this, &TPlayer::TimerPlayerMonitorTimer);
    FTimerPlayerMonitor->start();
    FTimerVideoPace = new QTimer(this);
    FTimerVideoPace->setInterval(VideoPaceIntervalMs);
    connect(FTimerVideoPace, &QTimer::timeout, this, &TPlayer::KeepVideoPace);

    FormCreate();
}

TPlayer::~TPlayer()
{
    StopVideo();
    FTimerPlayerMonitor->stop();
    FormDestroy();
}

QMediaPlayer *TPlayer::MediaPlayer() const
{
    return FVideo->Active();
}

QWebEngineView *TPlayer::WebBrowser() const
{
    return FWebDeck->Active();
}

void TPlayer::ShowNext()
{
    if (FScheduler)
        FScheduler->ShowNext();
}

void TPlayer::FormCreate()
{
    setGeometry(TPlayerPlace::Read(FConfig.SettingsFile(), geometry()));
}

void TPlayer::FormDestroy()
{
    TPlayerPlace::Write(FConfig.SettingsFile(), geometry());
}

void TPlayer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (FWindowOrder)
        FWindowOrder->PlayerShown();
}

bool TPlayer::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QWidget::event(event);
}

void TPlayer::FormActivate()
{
    // Raising the other windows may hand activation around; one ordering at a time is enough.
    if (FActivating || !FWindowOrder)
        return;
    FActivating = true;
    FWindowOrder->Arrange(WindowOrder::TOrderOccasion::PlayerActivated);
    FActivating = false;
}

void TPlayer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FImageViewer->setGeometry(rect());
    FMediaPlayerControl->setGeometry(rect());
    FWebDeck->setGeometry(rect());
}

void TPlayer::mouseMoveEvent(QMouseEvent *event)
{
    HidePointer(this);
    QWidget::mouseMoveEvent(event);
}

bool TPlayer::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ChildAdded) {
        if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child())) {
            child->installEventFilter(this);
            HidePointer(child);
        }
    } else if (event->type() == QEvent::CursorChange) {
        if (auto *widget = qobject_cast<QWidget *>(watched))
            HidePointer(widget);
    }
    return QWidget::eventFilter(watched, event);
}

void TPlayer::HidePointer(QWidget *widget)
{
    // Only when it differs: setting the cursor sends another CursorChange.
    if (widget->cursor().shape() != Qt::BlankCursor)
        widget->setCursor(Qt::BlankCursor);
}

void TPlayer::ChangeLocation()
{
    const QRect layout(FConfig.PlayerLeft(), FConfig.PlayerTop(), FConfig.PlayerWidth(),
                       FConfig.PlayerHeight());
    setGeometry(FWindowOrder ? FWindowOrder->PlayerPlace(layout) : layout);
    // The item that starts must be what the screen shows: the controller raises itself over the
    // player when the layout arrives, and without a window manager nothing activates the player
    // again to put it back on top.
    if (FWindowOrder)
        FWindowOrder->Arrange(WindowOrder::TOrderOccasion::ElementStarted);
}

void TPlayer::ShowNowPlaying(const QString &fileName)
{
    emit NowPlayingChanged(fileName);
}

void TPlayer::TimerPlayerMonitorTimer()
{
    PlayerPresentation::TPlayerDetails details;
    details.VideoPlaying = FVideo->Active()->playbackState() == QMediaPlayer::PlayingState;
    details.VideoLengthMs = FVideo->Active()->duration();
    details.VideoPositionMs = FVideo->Active()->position();
    if (FScheduler) {
        details.PlayTimerInterval = FScheduler->PlayTimerInterval();
        if (const auto &current = FScheduler->CurrentElement()) {
            details.HasCurrentElement = true;
            details.CurrentDuration = current->Duration();
            details.LastStartTime = DayTime::ToDateTime(FScheduler->LastStartTime());
        }
    }
    emit PlayerDetailsChanged(PlayerPresentation::PlayerDetailsText(details, TLocaleFormats::System()));
}

void TPlayer::ShowElement(const std::shared_ptr<TMediaElement> &element)
{
    switch (element->PlayerType()) {
    case TPlayerType::ptImage:
        ShowImageElement(*element);
        StopVideoUnder();
        break;
    case TPlayerType::ptVideo:
        ShowVideoElement(*element);
        break;
    case TPlayerType::ptUrl:
        ShowWebElement(*element);
        break;
    case TPlayerType::ptUnknown:
        break;
    }
}

void TPlayer::PrepareNext(const std::shared_ptr<TMediaElement> &element)
{
    const TPlayerType type = element ? element->PlayerType() : TPlayerType::ptUnknown;
    if (type == TPlayerType::ptImage)
        FPictures->Prepare(element->LocalLocation(), PictureArea());
    else if (type == TPlayerType::ptVideo)
        FVideo->Preroll(QUrl::fromLocalFile(element->LocalLocation()));
    // A page is loaded out of sight; the standby view is let go when no page comes next.
    const QUrl page = type == TPlayerType::ptUrl ? webAddress(*element) : QUrl();
    FWebDeck->Prepare(page);
}

QSize TPlayer::PictureArea() const
{
    // The layout's sizes are those the display reports; pictures are prepared for the pixels
    // behind them.
    return (QSizeF(size()) * devicePixelRatioF()).toSize();
}

void TPlayer::ShowImageElement(const TMediaElement &element)
{
    TUpdateBracket bracket(*FImageViewer);
    // Fitted to the window: ready when it was prepared as the next picture, else decoded here.
    const QImage picture = FPictures->Take(element.LocalLocation(), PictureArea());
    if (picture.isNull()) {
        TLogging::LogE(QStringLiteral("Error bitmap is nil"), TErrorKind::playback);
        return;
    }
    int step = 0;
    try {
        TLogging::Send(QStringLiteral("Showing image element ") + element.FileName());
        step = 1;
        ShowPlayer(TPlayerType::ptImage);
        step = 2;
        const int code = PlayerPresentation::SetFileUsedDate(element.LocalLocation(), FClock.Now());
        step = 3;
        TLogging::Send(PlayerPresentation::FileUsedDateMessage(element.LocalLocation(), code),
                       code == 0 ? TLogSeverity::info : TLogSeverity::error);
        // Steps 4 and 5 are one call: the view's buffer takes the picture's size with its pixels.
        step = 4;
        FImageViewer->CopyFromBitmap(picture);
        if (element.Animated())
            FImageViewer->Animate(element.LocalLocation());
        else
            FImageViewer->StopAnimation();
        step = 6;
        FImageViewer->setVisible(true);
        step = 7;
        FImageViewer->raise();
        step = 8;
        // The view scales to its own size, which is the window's; the geometry is set again in
        // case the window was resized while the view was hidden.
        FImageViewer->setGeometry(rect());
    } catch (const std::exception &e) {
        TLogging::LogE(QStringLiteral("Error showing image element: ") + QString::number(step) + u':' +
                           ExceptionMessage(e),
                       TErrorKind::playback);
    }
}

void TPlayer::ShowVideoElement(const TMediaElement &element)
{
    const QUrl source = QUrl::fromLocalFile(element.LocalLocation());
    FVideoOnScreen.Start(element.LocalLocation(), element.Duration());
    // Coming from another surface, a frame left from an earlier video must not flash up: black
    // until the first frame. From one video to the next the last frame stays instead.
    if (!FMediaPlayerControl->isVisible())
        FMediaPlayerControl->Clear();
    if (FVideo->TakePrerolled(source)) {
        // Opened and paused on its first frame while the previous item played: only play is left.
        FVideoOnScreen.Opened(true);
    } else if (FVideo->Active()->source() == source && FVideo->Active()->duration() > 0) {
        // The same file again: it is loaded and its length known, so it only starts over.
        FVideo->Active()->setPosition(0);
        FVideoOnScreen.Opened(true);
    } else {
        FVideoOnScreen.Opened(false);
        FVideo->Active()->setSource(source);
    }
    // In a group, the rate of the leader's clock (1 elsewhere), in place of one left from keeping
    // the last video in step; set while it still stands on its first frame.
    const double rate = FScheduler ? FScheduler->SyncVideoRate() : 1.0;
    if (FVideo->Active()->playbackRate() != rate)
        FVideo->Active()->setPlaybackRate(rate);
    // Started late in a group (an announcement that came after its instant): from where the
    // leader's is, sought while it stands; GStreamer drops a seek made just after play().
    const std::optional<qint64> target = FScheduler ? FScheduler->SyncVideoTargetMs() : std::nullopt;
    if (target && *target > VideoPace::SeekBeyondMs)
        FVideo->Active()->setPosition(
            VideoPace::Decide(0, *target, FVideo->Active()->duration(), rate, rate).SeekToMs);
    ShowPlayer(TPlayerType::ptVideo);
    ApplyVideoStep(FVideoOnScreen.Shown(FVideo->Active()->duration()));
    FVideo->Active()->play();
    ApplyVideoStep(FVideoOnScreen.Played(VideoStatus()));
    if (target)
        FTimerVideoPace->start();
    else
        FTimerVideoPace->stop();
}

void TPlayer::KeepVideoPace()
{
    const std::optional<qint64> target = FScheduler ? FScheduler->SyncVideoTargetMs() : std::nullopt;
    QMediaPlayer *player = FVideo->Active();
    if (!target || !FMediaPlayerControl->isVisible()) {
        FTimerVideoPace->stop();
        return;
    }
    if (player->playbackState() != QMediaPlayer::PlayingState)
        return;
    const qint64 position = FMediaPlayerControl->FramePositionMs().value_or(player->position());
    const VideoPace::TPace pace = VideoPace::Decide(position, *target, player->duration(),
                                                    player->playbackRate(), FScheduler->SyncVideoRate());
    switch (pace.Action) {
    case VideoPace::TAction::Keep:
        break;
    case VideoPace::TAction::SetRate:
        player->setPlaybackRate(pace.Rate);
        break;
    case VideoPace::TAction::Seek:
        TLogging::Send(QStringLiteral("Sync: video %1 ms from the leader's position, moved to %2 ms")
                           .arg(position - *target)
                           .arg(pace.SeekToMs));
        if (player->playbackRate() != pace.Rate)
            player->setPlaybackRate(pace.Rate);
        player->setPosition(pace.SeekToMs);
        break;
    }
}

void TPlayer::MediaPlayerDurationChanged(qint64 lengthMs)
{
    ApplyVideoStep(FVideoOnScreen.DurationChanged(lengthMs));
}

void TPlayer::MediaPlayerStatusChanged()
{
    ApplyVideoStep(FVideoOnScreen.StatusChanged(VideoStatus(), FVideo->Active()->duration()));
}

void TPlayer::VideoFailed()
{
    ApplyVideoStep(FVideoOnScreen.Failed());
}

TVideoOnScreen::TMediaStatus TPlayer::VideoStatus() const
{
    using TStatus = TVideoOnScreen::TMediaStatus;
    switch (FVideo->Active()->mediaStatus()) {
    case QMediaPlayer::LoadedMedia:
        return TStatus::Loaded;
    case QMediaPlayer::BufferedMedia:
        return TStatus::Buffered;
    case QMediaPlayer::InvalidMedia:
        return TStatus::Invalid;
    default:
        return TStatus::Other;
    }
}

void TPlayer::ApplyVideoStep(const TVideoOnScreen::TStep &step)
{
    VideoStep::Apply(
        step, FVideoOnScreen.File(), FScheduler.get(),
        [this] { return TVideoDeck::FailureReason(*FVideo->Active()); }, [this] { StopVideo(); });
}

void TPlayer::LeaveVideo()
{
    FVideoOnScreen.Leave();
    FTimerVideoPace->stop();
}

void TPlayer::StopVideo()
{
    LeaveVideo();
    if (FVideo->Active()->playbackState() != QMediaPlayer::StoppedState)
        FVideo->Active()->stop();
}

void TPlayer::StopVideoUnder()
{
    // A media player's stop can take a while (a third of a second has been seen at a clip's end),
    // and the picture must be on screen at its start: it is painted first.
    if (FMediaPlayerControl->isVisible() || FVideo->Active()->playbackState() == QMediaPlayer::StoppedState)
        return;
    FImageViewer->repaint();
    FVideo->Active()->stop();
}

void TPlayer::ShowWebElement(const TMediaElement &element)
{
    const QUrl url = webAddress(element);
    if (url.isEmpty())
        throw EOrvError(QStringLiteral("Invalid web address ") + element.Url());
    // On screen at once when the standby view has loaded it, else as soon as it has: until then
    // the previous surface stays (WebPageShown).
    FWebDeck->Show(url);
}

void TPlayer::WebPageShown(const QUrl &url)
{
    ShowPlayer(TPlayerType::ptUrl);
    // The page's start is now: its record is written as it comes up.
    if (FScheduler && FScheduler->CurrentElement() && webAddress(*FScheduler->CurrentElement()) == url)
        FScheduler->ElementShown();
}

void TPlayer::WebPageFailed(const QUrl &url, const QString &reason)
{
    const std::shared_ptr<TMediaElement> current = FScheduler ? FScheduler->CurrentElement() : nullptr;
    if (!current || current->PlayerType() != TPlayerType::ptUrl || webAddress(*current) != url)
        return;
    // The scheduler logs it; a page never shown gets no record, one on screen ends with the time
    // it showed. Queued: the deck reports from inside the browser's signal.
    FScheduler->MediaFailed(current->LocalLocation(), reason);
    QMetaObject::invokeMethod(this, &TPlayer::ShowNext, Qt::QueuedConnection);
}

void TPlayer::ShowPlayer(TPlayerType type)
{
    const TSurface surface = PlayerPresentation::SurfaceFor(type);
    if (surface == TSurface::None)
        return;
    // The web deck shows and hides its own views: it stays under the surface on screen while it
    // loads the next page.
    if (surface != TSurface::Web)
        FWebDeck->Leave();
    FImageViewer->setVisible(surface == TSurface::Image);
    FMediaPlayerControl->setVisible(surface == TSurface::Video);
    switch (surface) {
    case TSurface::Image:
        FImageViewer->raise();
        LeaveVideo(); // its media player stops once the picture is painted (StopVideoUnder)
        break;
    case TSurface::Video:
        FImageViewer->StopAnimation();
        FMediaPlayerControl->raise();
        break;
    case TSurface::Web:
        FImageViewer->StopAnimation();
        FWebDeck->raise();
        StopVideo();
        break;
    case TSurface::None:
        break;
    }
}
