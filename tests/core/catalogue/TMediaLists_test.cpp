/*
 * Plays small catalogues of playlists against a captured log, checking which element comes next,
 * what a lookup finds and what a sweep removes. The catalogue and its playlists each keep a
 * cursor: a call moves the catalogue's cursor to the next playlist, then that playlist's own
 * cursor, and returns the element there. The step comes before the read, so a fresh cursor at 0
 * gives index 1 first. A sweep needs its order: ResetUsed clears the marks, SetUsed marks what
 * stays, ClearNotUsed drops the rest.
 */
#include "support/MediaTestSupport.h"

#include "catalogue/TMediaLists.h"
#include "platform/EOrvError.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Moves the real cursors, so a second run in the same test carries on where the first one stopped.
// A null result becomes "none", which keeps the list as long as the number of calls.
QStringList mediaIDs(TMediaLists &lists, int calls)
{
    QStringList ids;
    for (int i = 0; i < calls; ++i) {
        const auto element = lists.GetNextElement();
        ids.append(element ? element->MediaID() : QStringLiteral("none"));
    }
    return ids;
}

// The first Add for a playlist ID makes the playlist, so the order of these calls also fixes the
// order in which playlists take turns. The elements get MakeElement's default order, which the
// lookups below pass as "1".
void addElements(TMediaLists &lists, const QString &playlist, const QStringList &ids)
{
    for (const QString &id : ids)
        lists.Add(playlist, MakeElement(id, QStringLiteral("http://host/files/") + id + ".jpg"));
}

} // namespace

TEST(TMediaListCursor, FreshPlaylistOfThreeStartsAtIndexOneAndWraps)
{
    TMediaList list;
    for (const char *id : {"a0", "a1", "a2"})
        list.Add(MakeElement(id, QStringLiteral("http://host/") + id + ".jpg"));
    // Capturing starts once the elements exist, as their Creating lines would otherwise come
    // before the lines compared below.
    LogCapture log;
    QStringList ids;
    // The cursor goes from 0 to 1 and 2; the next step gives 3, which is past the end and becomes
    // 0, so a0 comes third and a1 returns fourth.
    for (int i = 0; i < 4; ++i)
        ids.append(list.GetNextElement()->MediaID());
    EXPECT_EQ(ids, (QStringList{"a1", "a2", "a0", "a1"}));
    EXPECT_EQ(log.Lines, (QStringList{"Returning element 1 -> a1.jpg", "Returning element 2 -> a2.jpg",
                                      "Current Index At End Resetting", "Returning element 0 -> a0.jpg",
                                      "Returning element 1 -> a1.jpg"}));
}

TEST(TMediaListCursor, SingleElementResetsOnEveryCall)
{
    TMediaList list;
    list.Add(MakeElement("only", "http://host/only.png"));
    LogCapture log;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list.GetNextElement()->MediaID(), "only");
    // With one element the step from 0 to 1 is past the end on each call, so three calls give this
    // pair three times.
    const QStringList pair{"Current Index At End Resetting", "Returning element 0 -> only.png"};
    EXPECT_EQ(log.Lines, pair + pair + pair);
}

TEST(TMediaListCursor, EmptyPlaylistLogsBothLinesAndYieldsNone)
{
    TMediaList list;
    LogCapture log;
    EXPECT_EQ(list.GetNextElement(), nullptr);
    // In a list of size 0 the step to 1 is past the end too, hence the reset line before the one
    // about the empty list.
    EXPECT_EQ(log.Lines, (QStringList{"Current Index At End Resetting", "Empty media list returning nil"}));
}

TEST(TMediaListCursor, BadUrlFailsTheReadReleasesTheLockAndKeepsTheCursor)
{
    TMediaList list;
    list.Add(MakeElement("a0", "http://host/a0.jpg"));
    list.Add(MakeElement("bad", "http://host/a|b.jpg"));
    EXPECT_THROW(list.GetNextElement(), EOrvError);
    // The cursor had moved to 1 before the read failed and stays there. Put back to 0, it would
    // lead the next call to the bad element again, and a0 would never get its turn.
    EXPECT_EQ(list.CurrentElement(), 1);
    EXPECT_TRUE(LockIsFree(list.Lock()));
    EXPECT_EQ(list.GetNextElement()->MediaID(), "a0");
}

TEST(TMediaListsCursor, TwoPlaylistsTakeTurnsAsInTheWorkedExample)
{
    TMediaLists lists;
    addElements(lists, "A", {"a0", "a1", "a2"});
    addElements(lists, "B", {"b0", "b1"});
    LogCapture log;
    // The catalogue steps from 0 to 1, so B begins, and B steps to its own index 1 for b1. The
    // catalogue then wraps to A, which gives a1; on its second turn B has passed its end and gives
    // b0.
    EXPECT_EQ(mediaIDs(lists, 8), (QStringList{"b1", "a1", "b0", "a2", "b1", "a0", "b0", "a1"}));
    // B wraps on the third and seventh calls, A on the sixth. The catalogue's own cursor wraps on
    // every second call without such a line.
    EXPECT_EQ(log.Lines.count("Current Index At End Resetting"), 3);
    // Third call: B resets before b0.
    EXPECT_EQ(log.Lines.mid(2, 2),
              (QStringList{"Current Index At End Resetting", "Returning element 0 -> b0.jpg"}));
}

TEST(TMediaListsCursor, OnePlaylistAlone)
{
    TMediaLists lists;
    addElements(lists, "A", {"a0", "a1", "a2"});
    EXPECT_EQ(mediaIDs(lists, 4), (QStringList{"a1", "a2", "a0", "a1"}));
}

TEST(TMediaListsCursor, NoElementsGivesNoneWithoutMovingOrLogging)
{
    TMediaLists empty;
    LogCapture log;
    EXPECT_EQ(empty.GetNextElement(), nullptr);
    EXPECT_EQ(empty.CurrentElement(), 0);

    TMediaLists hollow;
    hollow.Add("A", MakeElement("a0", "http://host/a0.jpg"));
    hollow.Add("B", MakeElement("b0", "http://host/b0.jpg"));
    // A cursor at 1 can be told apart from one the call moved, since a step among two playlists
    // would wrap it to 0.
    hollow.SetCurrentElement(1);
    // The sweep is run on each playlist and not on the catalogue, whose own ClearNotUsed would
    // remove the emptied playlists as well.
    hollow.ResetUsed();
    for (const auto &list : hollow.List())
        list->ClearNotUsed(); // playlists stay, elements go
    // Drops the lines the sweep wrote for the destroyed elements, so that what follows is only
    // what GetNextElement logs.
    log.Lines.clear();
    EXPECT_EQ(hollow.GetNextElement(), nullptr);
    EXPECT_EQ(hollow.CurrentElement(), 1);
    EXPECT_TRUE(log.Lines.isEmpty());
}

TEST(TMediaListsCursor, CursorPastTheEndAfterASweepWrapsToTheFirstPlaylist)
{
    TMediaLists lists;
    addElements(lists, "A", {"a0", "a1"});
    addElements(lists, "B", {"b0"});
    addElements(lists, "C", {"c0"});
    lists.SetCurrentElement(2);
    lists.ResetUsed();
    lists.FindMedia("A", "a0", "1")->SetUsed(true);
    lists.FindMedia("A", "a1", "1")->SetUsed(true);
    lists.ClearNotUsed();
    ASSERT_EQ(lists.List().size(), 1u);
    EXPECT_EQ(lists.CurrentElement(), 2); // a sweep moves no cursor
    // The step from 2 to 3 is past the single playlist left, so the catalogue wraps to A, whose
    // own cursor goes from 0 to 1.
    EXPECT_EQ(lists.GetNextElement()->MediaID(), "a1");
    EXPECT_EQ(lists.CurrentElement(), 0);
}

TEST(TMediaListsCursor, UpcomingElementsForeseeGetNextElementWithoutMovingOrLogging)
{
    // Catalogue shapes and cursor positions, each foreseen and then played out for real.
    struct Shape {
        const char *name;
        // Fills a fresh catalogue and leaves its cursors where the forecast is to start.
        std::function<void(TMediaLists &)> build;
    };
    const Shape shapes[] = {
        {"worked example",
         [](TMediaLists &l) {
             addElements(l, "A", {"a0", "a1", "a2"});
             addElements(l, "B", {"b0", "b1"});
         }},
        {"one playlist",
         [](TMediaLists &l) {
             addElements(l, "A", {"a0", "a1", "a2"});
         }},
        {"one element", [](TMediaLists &l) { addElements(l, "A", {"a0"}); }},
        {"cursors moved",
         [](TMediaLists &l) {
             addElements(l, "A", {"a0", "a1"});
             addElements(l, "B", {"b0", "b1", "b2"});
             addElements(l, "C", {"c0"});
             l.SetCurrentElement(1);
             // B stands on its last element. With the catalogue at B, the turns are c0, a1, then
             // b0 after B wraps.
             l.List()[1]->SetCurrentElement(2);
         }},
        {"catalogue cursor past the end after a sweep",
         [](TMediaLists &l) {
             addElements(l, "A", {"a0", "a1"});
             addElements(l, "B", {"b0"});
             // B is swept away below, so this 1 ends up past the only playlist left.
             l.SetCurrentElement(1);
             l.ResetUsed();
             l.FindMedia("A", "a0", "1")->SetUsed(true);
             l.FindMedia("A", "a1", "1")->SetUsed(true);
             l.ClearNotUsed();
         }},
        {"empty", [](TMediaLists &) {}},
    };
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.name);
        TMediaLists lists;
        shape.build(lists);
        const qint32 cursor = lists.CurrentElement();
        // Building has already logged, so capturing starts here and the empty log below speaks for
        // UpcomingElements alone.
        LogCapture log;
        QStringList foreseen;
        for (const auto &element : lists.UpcomingElements(7))
            foreseen.append(element ? element->MediaID() : QStringLiteral("none"));
        EXPECT_TRUE(log.Lines.isEmpty());
        EXPECT_EQ(lists.CurrentElement(), cursor);
        // Also shows that the playlists' own cursors did not move: with one playlist of three,
        // seven steps would leave it at index 1, and play would start at a2, not at the foreseen
        // a1.
        const QStringList played = mediaIDs(lists, 7);
        // For a catalogue without playlists the forecast is an empty list, while playing gives
        // seven times "none".
        EXPECT_EQ(foreseen, lists.List().empty() ? QStringList() : played);
    }
}

TEST(TMediaListsCursor, SetCurrentElementOutsideTheIndicesStoresZero)
{
    TMediaLists lists;
    addElements(lists, "A", {"a0"});
    addElements(lists, "B", {"b0"});
    for (const int value : {2, 7, -1}) {
        // Starting from 1 shows that the 0 below is stored by the call and was not simply left
        // there.
        lists.SetCurrentElement(1);
        lists.SetCurrentElement(value);
        EXPECT_EQ(lists.CurrentElement(), 0) << value;
        // A holds one element, so the same three values lie outside its indices too.
        TMediaList &a = *lists.List().front();
        a.SetCurrentElement(value);
        EXPECT_EQ(a.CurrentElement(), 0) << value;
    }
    lists.SetCurrentElement(1);
    EXPECT_EQ(lists.CurrentElement(), 1);
}

TEST(TMediaListsCursor, SetCursorToCarriesOnAfterTheElementInTurn)
{
    TMediaLists lists;
    addElements(lists, "A", {"a0", "a1", "a2"});
    addElements(lists, "B", {"b0", "b1"});
    // As if a2 had just been taken: B's turn next, then A from its start.
    ASSERT_TRUE(lists.SetCursorTo(*lists.List().front()->List()[2]));
    // The catalogue stands at A and A at index 2: B steps to b1, A wraps to a0, B wraps to b0 and
    // A goes on to a1.
    EXPECT_EQ(mediaIDs(lists, 4), (QStringList{"b1", "a0", "b0", "a1"}));
    ASSERT_TRUE(lists.SetCursorTo(*lists.List().back()->List()[0]));
    // Only the catalogue's cursor and B's were set. A still stands at 1 from the run above and
    // gives a2, then B steps from 0 to b1.
    EXPECT_EQ(mediaIDs(lists, 2), (QStringList{"a2", "b1"}));

    // An element no playlist holds (dropped by a merge) leaves both cursors where they were.
    const auto dropped = MakeElement("x", "http://host/files/x.jpg");
    const qint32 cursor = lists.CurrentElement();
    EXPECT_FALSE(lists.SetCursorTo(*dropped));
    EXPECT_EQ(lists.CurrentElement(), cursor);
    EXPECT_EQ(mediaIDs(lists, 1), QStringList{"a0"});
}

TEST(TMediaListsLookup, FindMediaIsExactAndTakesTheFirstMatch)
{
    TMediaLists lists;
    const auto first = MakeElement("m1", "http://host/x.jpg", "1");
    lists.Add("Play", first);
    lists.Add("Play", MakeElement("m1", "http://host/y.jpg", "1"));
    lists.Add("Play", MakeElement("m1", "http://host/z.jpg", "2"));
    EXPECT_EQ(lists.FindMedia("Play", "m1", "1"), first);
    EXPECT_EQ(lists.FindMedia("Play", "m1", "2")->Url(), "http://host/z.jpg");
    EXPECT_EQ(lists.FindMedia("play", "m1", "1"), nullptr);
    EXPECT_EQ(lists.FindMedia("Play", "M1", "1"), nullptr);
    EXPECT_EQ(lists.FindMedia("Play", "m1", "3"), nullptr);
    // The lookup of "play" made no playlist, and elements sharing a media ID are all kept, even
    // with the same order.
    EXPECT_EQ(lists.List().size(), 1u);
    EXPECT_EQ(lists.MediaListByID("Play")->List().size(), 3u);
}

TEST(TMediaListsLookup, FirstMatchSurvivesSweepsAndLaterAdds)
{
    TMediaLists lists;
    const auto first = MakeElement("m", "http://host/1.jpg");
    const auto second = MakeElement("m", "http://host/2.jpg");
    const auto third = MakeElement("m", "http://host/3.jpg");
    lists.Add("P", first);
    lists.Add("P", MakeElement("other", "http://host/o.jpg"));
    EXPECT_EQ(lists.FindMedia("P", "m", "1"), first); // the lookup now runs on its index
    lists.Add("P", second);
    EXPECT_EQ(lists.FindMedia("P", "m", "1"), first);
    lists.ResetUsed();
    // Only second is marked, so first and other go while P stays. The lookup must then forget
    // first and fall back to second, the earliest one left.
    second->SetUsed(true);
    lists.ClearNotUsed();
    EXPECT_EQ(lists.FindMedia("P", "m", "1"), second);
    EXPECT_EQ(lists.FindMedia("P", "other", "1"), nullptr);
    lists.Add("P", third);
    EXPECT_EQ(lists.FindMedia("P", "m", "1"), second);
    lists.ResetUsed();
    lists.ClearNotUsed();
    EXPECT_EQ(lists.MediaListByID("P"), nullptr);
    lists.Add("P", third); // a playlist of the same ID made anew
    EXPECT_EQ(lists.FindMedia("P", "m", "1"), third);
}

TEST(TMediaListsLookup, AListedElementKeepsItsIdentity)
{
    TMediaLists lists;
    const auto element = MakeElement("m", "http://host/m.jpg");
    lists.Add("P", element);
    // FindMedia looks elements up by these two values, so a listed element accepts only the values
    // it already has.
    EXPECT_NO_THROW(element->SetMediaID("m"));
    EXPECT_NO_THROW(element->SetOrder("1"));
    EXPECT_THROW(element->SetMediaID("n"), EOrvError);
    EXPECT_THROW(element->SetOrder("2"), EOrvError);
    EXPECT_EQ(lists.FindMedia("P", "m", "1"), element);
    lists.ResetUsed();
    lists.ClearNotUsed();
    EXPECT_NO_THROW(element->SetMediaID("n")); // no longer listed
}

TEST(TMediaListsSweep, ResetUsedThenClearNotUsedEmptiesTheCatalogueWithItsLogLines)
{
    TMediaLists lists;
    addElements(lists, "A", {"a0", "a1"});
    addElements(lists, "B", {"b0"});
    LogCapture log;
    lists.ResetUsed();
    lists.ClearNotUsed();
    EXPECT_TRUE(lists.List().empty());
    EXPECT_EQ(log.Lines.filter("Destroying TMediaElement ").size(), 3);
    EXPECT_EQ(log.Lines.filter("Destroying TMediaList ").size(), 2);
    // The later playlist goes first, and the elements of a playlist from the last to the first.
    ASSERT_EQ(log.Lines.size(), 5);
    // B holds one element, so its playlist line comes second. Had A gone first, the second line
    // would still be about an element.
    EXPECT_TRUE(log.Lines[0].startsWith("Destroying TMediaElement "));
    EXPECT_TRUE(log.Lines[1].startsWith("Destroying TMediaList "));
}

TEST(TMediaListsSweep, SweepKeepsOrderOfSurvivors)
{
    TMediaLists lists;
    addElements(lists, "A", {"a0", "a1", "a2", "a3"});
    lists.ResetUsed();
    // Marked in reverse, to show that survivors keep their list order and not the order of
    // marking.
    lists.FindMedia("A", "a3", "1")->SetUsed(true);
    lists.FindMedia("A", "a1", "1")->SetUsed(true);
    lists.ClearNotUsed();
    const auto &elements = lists.MediaListByID("A")->List();
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0]->MediaID(), "a1");
    EXPECT_EQ(elements[1]->MediaID(), "a3");
}

TEST(TMediaListsSweep, AHeldElementOutlivesTheSweepAndIsDestroyedWhenLetGo)
{
    TMediaLists lists;
    addElements(lists, "A", {"a0"});
    auto held = lists.GetNextElement();
    // Taken while the element lives, as the log names it by its address in decimal.
    const QString number = QString::number(reinterpret_cast<quintptr>(held.get()));
    LogCapture log;
    lists.ResetUsed();
    lists.ClearNotUsed();
    EXPECT_TRUE(lists.List().empty());
    EXPECT_FALSE(log.Lines.contains("Destroying TMediaElement " + number));
    EXPECT_EQ(held->FileName(), "a0.jpg");
    // The test holds the last reference by now, so letting go destroys the element and writes the
    // line.
    held.reset();
    EXPECT_TRUE(log.Lines.contains("Destroying TMediaElement " + number));
}

TEST(TMediaListsLog, CreatingLinesCarryTheInstanceNumber)
{
    LogCapture log;
    auto element = std::make_unique<TMediaElement>();
    auto list = std::make_unique<TMediaList>();
    auto lists = std::make_unique<TMediaLists>();
    const auto number = [](const void *p) { return QString::number(reinterpret_cast<quintptr>(p)); };
    EXPECT_EQ(log.Lines, (QStringList{"Creating TMediaElement " + number(element.get()),
                                      "Creating TMediaList " + number(list.get()),
                                      "Creating TMediaLists " + number(lists.get())}));
    // Worked out before the reset, after which the address can no longer be asked for.
    const QString listsNumber = number(lists.get());
    lists.reset();
    EXPECT_EQ(log.Lines.last(), "Destroying TMediaLists " + listsNumber);
}
