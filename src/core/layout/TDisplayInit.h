#pragma once

#include <QObject>
#include <QString>

#include <optional>

class TContentServer;
class TDataModuleConfig;
struct TServerResponse;

// The display initialisation: asks the built-in content server how this display is laid out. The
// answer (in practice an HTML page) becomes the background page, and a `moveVideo(l,t,w,h)` call
// in it, when there is one, becomes the player's place in the settings.
//
// Each downloadInit has its own request and response (the content server gives every call its own
// exchange), so two initialisations in flight never share state; completions run in the order the
// answers arrive, each with its own body.
//
// The windows are told through signals, emitted in this order by a completion: LayoutChanged
// (the controller's Update; only when the body carries the call), PageArrived (the background
// browser loads the page), BackgroundRequested (only with EnableBackground on: show the background
// and put the player and the controller back above it).
//
// Borrows the settings and the content server, which must outlive it; a completion that arrives
// after it is gone is dropped. User-interface thread only.
class TDisplayInit final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TDisplayInit)

public:
    static constexpr const char *Resource = "displayInit.php";

    struct TLayout {
        qint32 Left = 0;
        qint32 Top = 0;
        qint32 Width = 0;
        qint32 Height = 0;
    };

    TDisplayInit(TDataModuleConfig &config, TContentServer &server, QObject *parent = nullptr);
    ~TDisplayInit() override;

    // Starts one request with the screen's width and height; returns at once.
    void downloadInit(qint32 Width, qint32 Height);
    // The run's first initialisation: downloadInit, on the first call only. The controller window
    // makes it at its creation and the program frame after creating the windows, so the core
    // starts with or without them.
    void Start(qint32 Width, qint32 Height);

    // The first `moveVideo` call of the text, read leniently; none when the text has no call.
    static std::optional<TLayout> ParseLayout(const QString &text);

signals:
    void LayoutChanged();
    void PageArrived(const QString &text, const QString &baseUrl);
    void BackgroundRequested();

private:
    void Completed(const TServerResponse &response);

    TDataModuleConfig &FConfig;
    TContentServer &FServer;
    bool FStarted = false;
};
