#include "diagnostics/TMessageList.h"

TMessageList::TMessageList(const QLocale &locale) : FLocale(locale)
{
}

void TMessageList::AddSkipString(const QString &Skip)
{
    FSkipList.append(Skip);
    FUpperSkipList.append(FLocale.toUpper(Skip));
    // Lines already in the list may match the new prefix without our knowing where they are.
    if (!FStrings.isEmpty())
        FSkipIndexKnown = false;
}

void TMessageList::AddMessage(const QString &Mess)
{
    const bool skip = IsInSkipList(Mess);
    if (skip)
        RemoveSkipEntries();
    FStrings.append(Mess);
    if (skip)
        FSkipIndex = FStrings.size() - 1;
}

bool TMessageList::IsInSkipList(const QString &text) const
{
    for (const QString &upperPrefix : FUpperSkipList) {
        if (Matches(text, upperPrefix))
            return true;
    }
    return false;
}

void TMessageList::RemoveSkipEntries()
{
    if (FSkipIndexKnown) {
        if (FSkipIndex)
            FStrings.removeAt(*FSkipIndex);
        FSkipIndex.reset();
        return;
    }
    for (const QString &upperPrefix : FUpperSkipList) {
        for (qsizetype i = FStrings.size() - 1; i >= 0; --i) {
            if (Matches(FStrings.at(i), upperPrefix))
                FStrings.removeAt(i);
        }
    }
    FSkipIndex.reset();
    FSkipIndexKnown = true;
}

bool TMessageList::Matches(const QString &text, const QString &upperPrefix) const
{
    // Upper-casing never shortens a text, so the upper-cased head of the text as long as the
    // prefix covers every character the comparison looks at.
    const QString upperHead = FLocale.toUpper(text.left(upperPrefix.size()));
    return upperHead.size() >= upperPrefix.size() &&
           QStringView(upperHead).left(upperPrefix.size()) == upperPrefix;
}
