#include "layout/TDisplayInit.h"

#include "config/IntegerText.h"
#include "config/TDataModuleConfig.h"
#include "server/TContentServer.h"

#include <QRegularExpression>

namespace {

// Case-insensitive, multi-line, greedy, "." stopping at a line break. (*ANYCRLF) makes a CR or a
// CR LF end a line as well as an LF, so a page written with any line ends keeps each argument
// within its own line.
const QRegularExpression &layoutPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("(*ANYCRLF).*moveVideo\\((.*),(.*),(.*),(.*)\\).*"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    return pattern;
}

} // namespace

TDisplayInit::TDisplayInit(TDataModuleConfig &config, TContentServer &server, QObject *parent)
    : QObject(parent), FConfig(config), FServer(server)
{
}

TDisplayInit::~TDisplayInit() = default;

void TDisplayInit::downloadInit(qint32 Width, qint32 Height)
{
    const TQueryItems query{
        {QStringLiteral("displayid"), FConfig.PlayerID()},
        {QStringLiteral("codeversion"), QString::fromLatin1(CodeVersion)},
        {QStringLiteral("height"), QString::number(Height)},
        {QStringLiteral("width"), QString::number(Width)},
    };
    FServer.Get(TDataModuleConfig::BuiltInBaseUrl(), QString::fromLatin1(Resource), query,
                TServerProxy{FConfig.ProxyServer(), FConfig.ProxyPort()}, this,
                [this](const TServerResponse &response) { Completed(response); });
}

std::optional<TDisplayInit::TLayout> TDisplayInit::ParseLayout(const QString &text)
{
    const QRegularExpressionMatch match = layoutPattern().match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return TLayout{
        IntegerText::LenientInteger(match.captured(1)), IntegerText::LenientInteger(match.captured(2)),
        IntegerText::LenientInteger(match.captured(3)), IntegerText::LenientInteger(match.captured(4))};
}

void TDisplayInit::Completed(const TServerResponse &response)
{
    FConfig.SetConfigData(response.BodyText());
    if (const std::optional<TLayout> layout = ParseLayout(FConfig.ConfigData())) {
        FConfig.SetPlayerLeft(layout->Left);
        FConfig.SetPlayerTop(layout->Top);
        FConfig.SetPlayerWidth(layout->Width);
        FConfig.SetPlayerHeight(layout->Height);
        emit LayoutChanged();
    }
    emit PageArrived(FConfig.ConfigData(), TDataModuleConfig::BuiltInBaseUrl());
    if (FConfig.EnableBackground())
        emit BackgroundRequested();
}
