#pragma once

#include "catalogue/TMediaElement.h"
#include "catalogue/TMediaLists.h"

#include <QDir>

#include <memory>

// Adds to `lists` an element of `playlist` whose file is `name` in `mediaFolder` (the file itself
// is the caller's business).
inline std::shared_ptr<TMediaElement> AddTestElement(TMediaLists &lists, const QString &mediaFolder,
                                                     const QString &playlist, const QString &name,
                                                     const QString &type, int duration)
{
    auto element = std::make_shared<TMediaElement>();
    element->SetPlaylistID(playlist);
    element->SetMediaID(QStringLiteral("m-") + name);
    element->SetOrder(QStringLiteral("1"));
    element->SetUrl(QStringLiteral("http://127.0.0.1/media/") + name);
    element->SetLocalLocation(QDir(mediaFolder).filePath(name));
    element->SetDuration(duration);
    element->SetMediaType(type);
    lists.Add(playlist, element);
    return element;
}
