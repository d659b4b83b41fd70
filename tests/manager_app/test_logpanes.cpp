// Log panes: line and dot writing, newest-first, and the holder of a log.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <functional>
#include <vector>

#include "manager/clogedit.h"
#include "manager/core/clog.h"

namespace {

// A line break is written before a new line, not after it. That is why Write continues the last
// line: "A" followed by three dots gives "A...", and the next WriteLine then starts a line of its
// own.
TEST(LogEdit, LinesAndDots) {
    using Step = std::function<void(CLogEdit&)>;
    auto line = [](const char* t) -> Step { return [t](CLogEdit& e) { e.WriteLine(t); }; };
    auto write = [](const char* t) -> Step { return [t](CLogEdit& e) { e.Write(t); }; };
    const Step clear = [](CLogEdit& e) { e.Clear(); };
    struct Case {
        const char* what;
        bool newestFirst;
        std::vector<Step> steps;
        const char* text;
    } cases[] = {
        {"one line", false, {line("A")}, "A"},
        {"two lines", false, {line("A"), line("B")}, "A\nB"},
        {"dots", false, {line("A"), write("."), write("."), write(".")}, "A..."},
        {"dots then line", false, {line("A"), write("..."), line("B")}, "A...\nB"},
        {"break through Write", false, {line("A"), write("."), write("\r\n"), write(".")}, "A.\n."},
        {"clear", false, {line("A"), clear, line("B")}, "B"},
        {"write on empty", false, {write("x")}, "x"},
        {"newest first lines", true, {line("A"), line("B")}, "B\nA"},
        {"newest first write", true, {line("A"), write("x")}, "xA"},
    };
    // In the break case the text grows from "A" to "A.", then "\r\n" adds a single break, and the
    // last dot gives "A.\n.". With newest first both calls insert at the top, and Write adds no
    // break, hence "xA".
    for (const Case& c : cases) {
        CLogEdit edit;
        edit.SetNewestFirst(c.newestFirst);
        for (const Step& s : c.steps) s(edit);
        EXPECT_EQ(edit.toPlainText().toStdString(), c.text) << c.what;
    }
}

TEST(LogEdit, AppendsAtTheEndWhereverTheUserPutTheCaret) {
    CLogEdit edit;
    edit.resize(200, 80);
    edit.WriteLine("A");
    // Even a read-only pane has a caret that the user can move, so writing must not rely on where
    // it stands.
    edit.moveCursor(QTextCursor::Start);
    edit.WriteLine("B");
    EXPECT_TRUE(edit.toPlainText().endsWith("B"));
    EXPECT_TRUE(edit.isReadOnly());
    EXPECT_FALSE(edit.NewestFirst());
}

TEST(LogEdit, FollowsTheNewestLine) {
    CLogEdit edit;
    // Small enough that 100 lines overflow it, which gives the scroll bar a range to follow.
    edit.resize(200, 80);
    edit.show();
    for (int i = 0; i < 100; ++i) edit.WriteLine("line " + std::to_string(i));
    QScrollBar* bar = edit.verticalScrollBar();
    // Without a range, value and maximum would both be 0 and the next check would pass without
    // proving anything.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
}

// Counts its calls and its deletion.
class CountingLog : public CLog {
public:
    // The destructor reports through this pointer, so the counter must outlive the log.
    explicit CountingLog(int* deleted) : deleted_(deleted) {}
    ~CountingLog() override { ++*deleted_; }
    void Write(const std::string&) override { ++calls; }
    void WriteLine(const std::string&) override { ++calls; }
    void Clear() override { ++calls; }
    int calls = 0;

private:
    int* deleted_;
};

TEST(Loggable, ForwardsAndDeletesOnlyWhatItOwns) {
    {
        // A holder without a log ignores the calls instead of failing.
        CLoggable none;
        none.Write("x");
        none.WriteLine("x");
        none.Clear();
        EXPECT_EQ(none.GetLog(), nullptr);
    }
    int deleted = 0;
    {
        auto* owned = new CountingLog(&deleted);
        CLoggable holder(owned, true);
        holder.Write("a");
        holder.WriteLine("b");
        holder.Clear();
        EXPECT_EQ(owned->calls, 3);
        holder.SetLog(owned, false);  // the same log again: nothing deleted
        EXPECT_EQ(deleted, 0);
        // Setting the same log again can hand the ownership back; the holder must have it here for
        // the next change of log to delete the object.
        holder.SetLog(owned, true);
        // Declared after the holder and therefore destroyed before it. The holder then has a
        // dangling pointer, which is harmless only because it does not own this log and leaves it
        // alone.
        CountingLog notOwned(&deleted);
        holder.SetLog(&notOwned, false);  // the owned one goes
        EXPECT_EQ(deleted, 1);
        holder.WriteLine("c");
        EXPECT_EQ(notOwned.calls, 1);
    }
    EXPECT_EQ(deleted, 2) << "the stack log was destroyed by itself, never by the holder";
    {
        auto* owned = new CountingLog(&deleted);
        // Here the holder's own destructor deletes the log, which brings the count from 2 to 3.
        CLoggable holder(owned, true);
    }
    EXPECT_EQ(deleted, 3);
}

}  // namespace
