#pragma once

#include <QString>

// What the windows that hand a page to the background browser need of it: load a page from a text,
// resolving its relative addresses against `baseUrl`. The background browser window implements it;
// tests implement it without a browser.
class TPageLoader {
public:
    virtual void LoadPageFromText(const QString &text, const QString &baseUrl) = 0;

protected:
    TPageLoader() = default;
    ~TPageLoader() = default;
    TPageLoader(const TPageLoader &) = default;
    TPageLoader &operator=(const TPageLoader &) = default;
};
