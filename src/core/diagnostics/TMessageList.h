#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

// A list of message lines in which state lines do not pile up: a line that begins with one of the
// skip prefixes (letter case ignored, the prefix at the very start) removes every older line that
// begins with any skip prefix before it is appended. Every other line accumulates, without limit.
//
// The file manager feeds every progress report of a download through here, so AddMessage must stay
// cheap however long the list grows. After each AddMessage at most one line matches a prefix (a
// matching line clears all others), so we only remember where that line is instead of scanning the
// whole list. Adding a prefix while lines exist may make older lines match; the next clearing then
// scans once and the invariant holds again.
//
// The lines are read-only from outside so that nothing can break that bookkeeping; this is why the
// class holds its lines rather than being a string list itself. User-interface thread only.
class TMessageList final {
public:
    // Upper-casing follows `locale`; the program passes the default (the user's) locale.
    explicit TMessageList(const QLocale &locale = QLocale());

    void AddSkipString(const QString &Skip);
    void AddMessage(const QString &Mess);
    bool IsInSkipList(const QString &text) const;
    void RemoveSkipEntries();

    const QStringList &Strings() const { return FStrings; }
    const QStringList &SkipList() const { return FSkipList; }
    qsizetype Count() const { return FStrings.size(); }
    // The lines joined with line feeds, as a text box shows them.
    QString Text() const { return FStrings.join(u'\n'); }

private:
    bool Matches(const QString &text, const QString &upperPrefix) const;

    QLocale FLocale;
    QStringList FStrings;
    QStringList FSkipList;
    QStringList FUpperSkipList; // FSkipList upper-cased once, same order
    // Where the one line that matches a prefix is, if any; meaningful only while FSkipIndexKnown.
    std::optional<qsizetype> FSkipIndex;
    bool FSkipIndexKnown = true;
};
