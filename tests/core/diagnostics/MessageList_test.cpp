/*
 * Checks a list of progress messages in which a new state line replaces the older ones. Prefixes
 * mark which lines are state lines; when an added message starts with one of them, the earlier
 * lines that match a prefix go first, while an ordinary message is simply appended. The tests
 * follow the whole list after each step, then try the matching rule and its edge cases separately.
 */
#include "diagnostics/TMessageList.h"

#include <gtest/gtest.h>

namespace {

// The locale is fixed because matching upper-cases text by its rules, and the result must not
// depend on the machine.
TMessageList fileManagerList()
{
    TMessageList list(QLocale(QLocale::English, QLocale::UnitedStates));
    list.AddSkipString(QStringLiteral("Downloading"));
    list.AddSkipString(QStringLiteral("All"));
    return list;
}

// Works on the caller's list, so a second call continues from the lines the first one left.
QStringList addAll(TMessageList &list, const QStringList &messages)
{
    for (const QString &m : messages)
        list.AddMessage(m);
    return list.Strings();
}

struct Step {
    const char *added;
    QStringList after;
};

TEST(MessageList, FileManagerSequenceReplacesStateLines)
{
    const QString adding = QStringLiteral("Adding a.mp4");
    const QString progress = QStringLiteral("Downloading a.mp4 65536");
    const QString finished = QStringLiteral("Finished downloading a.mp4");
    const QString small = QStringLiteral("downloading b.mp4 10");
    // "Finished downloading" does not start with a prefix, so the progress line before it stays.
    // It goes only when "All files downloaded" arrives, which matches "All", and that line in turn
    // gives way to "downloading b.mp4 10". One prefix's line can thus clear another's.
    const Step steps[] = {
        {"Adding a.mp4", {adding}},
        {"Downloading a.mp4 32768", {adding, QStringLiteral("Downloading a.mp4 32768")}},
        {"Downloading a.mp4 65536", {adding, progress}},
        {"Finished downloading a.mp4", {adding, progress, finished}},
        {"All files downloaded", {adding, finished, QStringLiteral("All files downloaded")}},
        {"downloading b.mp4 10", {adding, finished, small}},
        {"Skipping downloaded file b.mp4",
         {adding, finished, small, QStringLiteral("Skipping downloaded file b.mp4")}},
    };
    TMessageList list = fileManagerList();
    for (const Step &step : steps) {
        list.AddMessage(QString::fromUtf8(step.added));
        EXPECT_EQ(list.Strings(), step.after) << "after adding " << step.added;
    }
    // The lines are joined by line breaks, with none after the last.
    EXPECT_EQ(
        list.Text(),
        QStringList({adding, finished, small, QStringLiteral("Skipping downloaded file b.mp4")}).join(u'\n'));
}

TEST(MessageList, PrefixMatchesOnlyAtTheStartWhateverTheCase)
{
    const TMessageList list = fileManagerList();
    EXPECT_TRUE(list.IsInSkipList(QStringLiteral("DOWNLOADING x 1")));
    EXPECT_TRUE(list.IsInSkipList(QStringLiteral("all files downloaded")));
    // The prefix need not end at a word boundary: "Allowed" matches "All". A leading blank, or a
    // text shorter than the prefix, prevents a match.
    EXPECT_TRUE(list.IsInSkipList(QStringLiteral("Allowed")));
    EXPECT_FALSE(list.IsInSkipList(QStringLiteral(" Downloading x 1")));
    EXPECT_FALSE(list.IsInSkipList(QStringLiteral("Download")));
    EXPECT_FALSE(list.IsInSkipList(QStringLiteral("Al")));
    EXPECT_FALSE(list.IsInSkipList(QString()));
}

TEST(MessageList, EmptyPrefixKeepsOnlyTheNewest)
{
    TMessageList list;
    list.AddSkipString(QString());
    // Each text starts with the empty prefix, so each message clears all lines before it.
    EXPECT_EQ(addAll(list, {"one", "two", "three"}), QStringList{"three"});
}

TEST(MessageList, NoPrefixesKeepsEverything)
{
    TMessageList list;
    // Without prefixes even a line equal to the one before it is kept.
    EXPECT_EQ(addAll(list, {"Downloading a 1", "Downloading a 2", "Downloading a 2"}),
              QStringList({"Downloading a 1", "Downloading a 2", "Downloading a 2"}));
}

TEST(MessageList, PrefixAddedLaterClearsEveryOlderMatchingLine)
{
    TMessageList list;
    addAll(list, {"Downloading a 1", "Adding b", "downloading a 2", "All done"});
    list.AddSkipString(QStringLiteral("Downloading"));
    list.AddSkipString(QStringLiteral("All"));
    // Lines are matched against the prefixes known at the time of clearing, not when they were
    // added, so all three older state lines go at once.
    EXPECT_EQ(addAll(list, {"Downloading c 3"}), QStringList({"Adding b", "Downloading c 3"}));
    // "Adding d" leaves "Downloading c 3" in place; "All files downloaded" then removes it.
    EXPECT_EQ(addAll(list, {"Adding d", "All files downloaded"}),
              QStringList({"Adding b", "Adding d", "All files downloaded"}));
}

TEST(MessageList, RemoveSkipEntriesLeavesOtherLines)
{
    TMessageList list = fileManagerList();
    addAll(list, {"Adding a", "Downloading a 1", "Getting playlist"});
    // Clears the state lines without adding a message.
    list.RemoveSkipEntries();
    EXPECT_EQ(list.Strings(), QStringList({"Adding a", "Getting playlist"}));
    EXPECT_EQ(addAll(list, {"All files downloaded"}),
              QStringList({"Adding a", "Getting playlist", "All files downloaded"}));
}

TEST(MessageList, UpperCasingFollowsTheLocale)
{
    // German upper-cases "ß" to "SS": the prefix "straße" stands at the start of "STRASSE 5".
    TMessageList list(QLocale(QLocale::German, QLocale::Germany));
    list.AddSkipString(QStringLiteral("straße"));
    // Upper-casing turns one letter into two here, so both texts have to be converted whole before
    // they are compared; a comparison letter by letter would fail.
    EXPECT_TRUE(list.IsInSkipList(QStringLiteral("STRASSE 5")));
    EXPECT_TRUE(list.IsInSkipList(QStringLiteral("Straße 6")));
    EXPECT_FALSE(list.IsInSkipList(QStringLiteral("STRAS")));
}

} // namespace
