#pragma once

#include <QString>
#include <QWidget>

class QPushButton;
class QWebEngineView;

// Enrols this computer as a new display: RegisterNewID makes up a fresh display ID, opens the
// management site's registration page for it and shows the window; "Complete Registration" hands
// the ID over (DisplayIDAccepted), which the program connects to the controller's display-ID field.
//
// The ID is the display's only credential, so it is drawn from the system's secure random source
// and never written to the diagnostic log.
class TFormRegister final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormRegister)

public:
    // `managementSiteUrl` is the site's base address; the program passes the deployment value
    // (BuildInfo::ManagementSiteUrl), tests a loopback server.
    explicit TFormRegister(const QString &managementSiteUrl, QWidget *parent = nullptr);
    ~TFormRegister() override;

    const QString &DisplayID() const { return FDisplayID; }
    void SetDisplayID(const QString &value) { FDisplayID = value; }

    QWebEngineView *WebBrowser1() const { return FWebBrowser1; }
    QPushButton *ButtonAcceptNewID() const { return FButtonAcceptNewID; }

public slots:
    void RegisterNewID();

signals:
    // The operator pressed "Complete Registration"; `displayID` is the last made-up ID (empty
    // before the first RegisterNewID, which the display-ID field ignores).
    void DisplayIDAccepted(const QString &displayID);

private:
    void ButtonAcceptNewIDClick();

    QString FManagementSiteUrl; // without a trailing slash
    QString FDisplayID;
    // Children of this window.
    QWebEngineView *FWebBrowser1;
    QPushButton *FButtonAcceptNewID;
};
