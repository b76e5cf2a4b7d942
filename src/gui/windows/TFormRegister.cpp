/*
 * Pairs an embedded browser with a button around one piece of state, the current display ID.
 * RegisterNewID replaces that ID and loads the page for it, and the button emits the same ID, so
 * the page and the signal agree as long as SetDisplayID is not called in between.
 */
#include "windows/TFormRegister.h"

#include "platform/FileHelper.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace {
const QString DisplayIDChars = QStringLiteral("0123456789abcdef");
constexpr int DisplayIDLength = 16;
} // namespace

TFormRegister::TFormRegister(const QString &managementSiteUrl, QWidget *parent)
    : QWidget(parent, Qt::Window), FManagementSiteUrl(managementSiteUrl),
      FWebBrowser1(new QWebEngineView(this)),
      FButtonAcceptNewID(new QPushButton(QStringLiteral("Complete Registration"), this))
{
    // The path added later starts with its own slash, so "site//" is cut to "site" here. An empty
    // address ends the loop at once.
    while (FManagementSiteUrl.endsWith(u'/'))
        FManagementSiteUrl.chop(1);

    setObjectName(QStringLiteral("FormRegister"));
    setWindowTitle(QStringLiteral("Registration Code Information"));
    FWebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    FButtonAcceptNewID->setObjectName(QStringLiteral("ButtonAcceptNewID"));
    FButtonAcceptNewID->setFixedSize(153, 22);
    connect(FButtonAcceptNewID, &QPushButton::clicked, this, &TFormRegister::ButtonAcceptNewIDClick);

    auto *layout1 = new QWidget(this);
    layout1->setObjectName(QStringLiteral("Layout1"));
    layout1->setFixedHeight(40);
    auto *strip = new QHBoxLayout(layout1);
    strip->addWidget(FButtonAcceptNewID, 0, Qt::AlignCenter);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FWebBrowser1, 1);
    layout->addWidget(layout1);
    setGeometry(0, 0, 722, 550);
}

TFormRegister::~TFormRegister() = default;

void TFormRegister::RegisterNewID()
{
    // Sixteen characters from sixteen symbols allow 16^16 = 2^64 IDs. Each call discards the
    // previous ID, accepted or not.
    FDisplayID = FileHelper::MakeRandomString(DisplayIDLength, DisplayIDChars);
    // The ID is plain hexadecimal, so it goes into the query as it is.
    FWebBrowser1->setUrl(
        QUrl(FManagementSiteUrl + QStringLiteral("/displays/register?displayid=") + FDisplayID));
    show();
    raise();
}

void TFormRegister::ButtonAcceptNewIDClick()
{
    // The window stays open and the button enabled, so another click emits the ID again.
    emit DisplayIDAccepted(FDisplayID);
}
