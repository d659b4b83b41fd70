/*
 * Drives CLogging through its static functions and checks the printed line, the sinks it reaches
 * (event log, debug output, file) and what happens when the file or the log mutex can't be had.
 * The usual path is to set flags and path, clear the capture, call Log, then read the result from
 * `log` or from a file in a TempDir. Flags, path and open file are state shared by all callers of
 * CLogging, so the order of these calls matters, and the file is closed before it is read back.
 * ScopedTiming replaces the clocks and shortens the mutex wait. MutexHolder plays the competing
 * thread for the last two tests.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "duror/common/clogging.h"
#include "platform/timing.h"
#include "testing/logcapture/logcapture.h"
#include "testing/testfs/testfs.h"

using testfs::TempDir;

using logcapture::LogCaptureTest;
using logcapture::LogLine;

namespace {

// The log is expected to cut this prefix from the start of a file name, so the cases build their
// paths from it and hold in whatever directory the tree was built.
const std::string kSrc = DUROR_BUILD_TREE_PREFIX;

// A file that is missing or can't be opened gives an empty string, not an error; callers that care
// check for existence separately.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Upper-case digits without leading zeros: 0 gives "0x0", -11 cast to unsigned gives "0xFFFFFFF5".
// The longest result is ten characters, so the buffer suffices.
std::string Hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof(b), "0x%X", v);
    return b;
}

}  // namespace

class LogLineTest : public LogCaptureTest {};

TEST_F(LogLineTest, FieldsAsPrinted) {
    struct Case {
        uint32_t level;
        const char* comp;
        const char* msg;
        int32_t code;
        std::string file;
        int line;
        std::string expectLevel, expectComp, expectMsg, expectCode, expectFile;
        int expectLine;
    };
    // The prefix match is expected to heed case, so an upper-cased prefix must stay in the line.
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    const std::string upper = [] {
        std::string s = kSrc;
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }();
    const std::string longTail(300, 'f');
    // Level 0x2000 keeps its message but blanks component, code, file and line. A prefix in
    // mid-path stays, and the 300-character tail is cut to 259 after the prefix is gone. A line of
    // -1 prints signed, while a negative code prints as 32-bit hex.
    const Case cases[] = {
        {4, "CtApi", "m", -11, kSrc + "duror/a.cpp", 7, "0x0004", "CtApi", "m", "0xFFFFFFF5", "duror/a.cpp", 7},
        {0x2000, "CtApi", "x", 5, "f.cpp", 9, "0x2000", "", "x", "0x0", "", 0},
        {2, "", "", 0, "", -1, "0x0002", "", "", "0x0", "", -1},
        {4, "C", "m", -1, "/x" + kSrc + "a.cpp", 1, "0x0004", "C", "m", "0xFFFFFFFF", "/x" + kSrc + "a.cpp", 1},
        {4, "C", "m", 0, upper + "a.cpp", 1, "0x0004", "C", "m", "0x0", upper + "a.cpp", 1},
        {4, "C", "m", 0, kSrc + longTail, 1, "0x0004", "C", "m", "0x0", longTail.substr(0, 259), 1},
        {0x8000, "CtApi", "(GetDevices) leaving", 0, "b.cpp", 3, "0x8000", "CtApi", "(GetDevices) leaving", "0x0",
         "b.cpp", 3},
    };
    // Log runs on this same thread in all cases, so one pair of ids serves the whole loop.
    const std::string pidTid = Hex(static_cast<uint32_t>(getpid())) + ";" + Hex(static_cast<uint32_t>(gettid()));
    for (const Case& c : cases) {
        log.Clear();
        CLogging::Log(c.level, c.comp, c.msg, c.code, c.file.c_str(), c.line);
        auto lines = log.DebugLines();
        ASSERT_EQ(lines.size(), 1u) << c.msg << " " << c.file;
        const std::string expectTail = ";" + c.expectComp + ";" + c.expectMsg + ";" + c.expectCode + ";" + pidTid +
                                       ";" + c.expectFile + ";" + std::to_string(c.expectLine) + "\n";
        // The time can't be predicted here, so just its shape is matched. Everything after it is
        // compared as plain text, which also keeps characters special to a regex in the build path
        // from mattering.
        const std::regex head(c.expectLevel + ";[0-9]{2}\\.[0-9]{2}\\.[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3}");
        std::smatch m;
        // match_continuous ties the match to the first character; without it, text in front of the
        // level would go unnoticed and m.length() would no longer be the offset of the tail.
        ASSERT_TRUE(std::regex_search(lines[0], m, head, std::regex_constants::match_continuous)) << lines[0];
        EXPECT_EQ(lines[0].substr(m.length()), expectTail);
    }
}

TEST_F(LogLineTest, ControlCharactersCannotForgeALine) {
    // Control characters turn into one space each, so "\r\n" leaves two. The semicolon in the
    // message is kept, and the parser must still return the message whole.
    CLogging::Log(4, "Ct\nApi", "name\r\n0x0002;forged\x01", 0, "f.cpp", 1);
    auto lines = log.DebugLines();
    ASSERT_EQ(lines.size(), 1u);
    LogLine l;
    ASSERT_TRUE(logcapture::ParseLogLine(lines[0], &l));
    EXPECT_EQ(l.component, "Ct Api");
    EXPECT_EQ(l.message, "name  0x0002;forged ");
    EXPECT_EQ(lines[0].find('\n'), lines[0].size() - 1);
}

TEST_F(LogLineTest, TimeIsUtcFromTheMonotonicCountAfterTheBase) {
    // tm_mon counts from zero, so 2 is March; timegm reads the fields as UTC whatever the local
    // zone.
    tm base{};
    base.tm_year = 2024 - 1900;
    base.tm_mon = 2;
    base.tm_mday = 5;
    base.tm_hour = 9;
    base.tm_min = 41;
    base.tm_sec = 7;
    timespec wall{timegm(&base), 0};
    timespec mono{1000, 0};
    platform::ScopedTiming timing;
    timing->realtime = [&] { return wall; };
    timing->monotonic = [&] { return mono; };
    // Has to follow the two clock replacements, because this pairs wall time 09:41:07 with
    // monotonic second 1000. The lambdas capture by reference, so later changes to mono and wall
    // take effect without another call.
    CLogging::InitTimeBase();

    // Steps add up: 15 ms, then 51532984 ms make 51532999 ms, that is 14:18:52.999 after 09:41:07
    // and so 23:59:59.999. One more millisecond must carry through to the next day.
    struct Step {
        long addMs;
        const char* expect;
    } steps[] = {{15, "05.03.2024 09:41:07:015"}, {(14 * 3600 + 18 * 60 + 52) * 1000L + 984, "05.03.2024 23:59:59:999"},
                 {1, "06.03.2024 00:00:00:000"}};
    long totalMs = 0;
    for (const Step& s : steps) {
        totalMs += s.addMs;
        mono = {1000 + totalMs / 1000, (totalMs % 1000) * 1000000};
        wall.tv_sec += 3600 * 24 * 365;  // a wall-clock jump must not show
        log.Clear();
        CLogging::Log(4, "C", "t", 0, "f", 1);
        auto lines = log.Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].time, s.expect);
    }
}

TEST_F(LogLineTest, NullTextsDropTheLineEverywhere) {
    TempDir dir;
    CLogging::SetDebugFile(dir.File("d.log").c_str());
    CLogging::Log(2, nullptr, "m", 0, "f", 1);
    CLogging::Log(2, "C", nullptr, 0, "f", 1);
    CLogging::Log(2, "C", "m", 0, nullptr, 1);
    // Level 0x2000 prints no file name, yet a null one still drops the line.
    CLogging::Log(0x2000, "C", "m", 0, nullptr, 1);
    EXPECT_TRUE(log.DebugLines().empty());
    EXPECT_TRUE(log.EventLines().empty());
    // The file is opened by the first line written, so its absence shows that none of the four
    // calls got that far.
    EXPECT_FALSE(std::ifstream(dir.File("d.log")).good());
}

class LogRoutingTest : public LogCaptureTest {};

TEST_F(LogRoutingTest, SinksByStateAndLevel) {
    struct Case {
        uint32_t flags;  // bit 0 file, bit 1 debug output, bit 2 event log
        bool path;
        uint32_t level;
        bool toEvent, toDebug, toFile;
    } cases[] = {
        {7, false, 2, true, true, false},   // start-up state
        {7, false, 6, false, true, false},
        {7, false, 0x2000, false, true, false},
        {0, true, 2, false, false, false},
        {1, false, 2, false, false, false},  // file flag only, no path: nothing is enabled
        {1, true, 2, false, false, true},
        {5, true, 2, true, false, true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string file = dir.File("d.log");
        CLogging::SetDebugFile(c.path ? file.c_str() : "");
        CLogging::SetOutputFlags(c.flags);
        // Clears after the set-up calls, so that anything they put out isn't counted as output of
        // the Log call below.
        log.Clear();
        CLogging::Log(c.level, "C", "m", 0, "f", 1);
        CLogging::CloseDebugFile();
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " path " << c.path << " level " << c.level);
        auto events = log.EventLines();
        auto debug = log.DebugLines();
        ASSERT_EQ(events.size(), c.toEvent ? 1u : 0u);
        ASSERT_EQ(debug.size(), c.toDebug ? 1u : 0u);
        if (c.toEvent) {
            // The last field is the source line, passed as 1 above.
            EXPECT_EQ(events[0].back(), '1');  // the line without its LF
            if (c.toDebug) {
                EXPECT_EQ(events[0] + "\n", debug[0]);
            }
        }
        const std::string content = ReadFile(file);
        if (c.toFile) {
            LogLine l;
            EXPECT_TRUE(logcapture::ParseLogLine(content, &l)) << content;
            EXPECT_EQ(content.back(), '\n');
        } else {
            EXPECT_FALSE(std::ifstream(file).good());
        }
    }
}

TEST_F(LogRoutingTest, FlagsRoundTripAndEnabledRule) {
    for (uint32_t bits = 0; bits < 8; ++bits) {
        CLogging::SetOutputFlags(bits);
        EXPECT_EQ(CLogging::GetOutputFlags(), bits);
        // The file bit alone doesn't enable logging as long as no path is set: bits 1 gives false,
        // bits 2 to 7 give true.
        EXPECT_EQ(CLogging::IsEnabled(), (bits & 6) != 0);
    }
    // A path that can't be opened still counts here, since IsEnabled looks at the setting and not
    // at the result of opening.
    CLogging::SetDebugFile("/nonexistent-dir/x.log");
    CLogging::SetOutputFlags(1);
    EXPECT_TRUE(CLogging::IsEnabled());
}

TEST_F(LogRoutingTest, UnopenableFileNotesOnDebugOutputAndRetries) {
    TempDir dir;
    CLogging::SetOutputFlags(1);  // file only: the note still reaches the debugger output
    CLogging::SetDebugFile(dir.path().c_str());  // a folder cannot be opened for appending
    CLogging::Log(4, "C", "lost", 0, "f", 1);
    auto debug = log.DebugLines();
    ASSERT_EQ(debug.size(), 1u);
    EXPECT_EQ(debug[0], "*** Could not write to Debug-File! ***\n");

    const std::string file = dir.File("d.log");
    CLogging::SetDebugFile(file.c_str());
    CLogging::Log(4, "C", "kept", 0, "f", 1);
    CLogging::CloseDebugFile();
    LogLine l;
    ASSERT_TRUE(logcapture::ParseLogLine(ReadFile(file), &l));
    EXPECT_EQ(l.message, "kept");
}

TEST_F(LogRoutingTest, RollOverAtTheLimit) {
    struct Case {
        // The limit itself already rolls: at 51200000 bytes the file moves to ".old" and the line
        // starts a new one, at one byte less the line is appended.
        off_t size;
        bool rolled;
    } cases[] = {{51200000, true}, {51199999, false}};
    for (const Case& c : cases) {
        TempDir dir;
        const std::string file = dir.File("d.log");
        {
            int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
            ASSERT_GE(fd, 0);
            // Marks the old content, so that the ".old" file can be told from a newly created one
            // of equal size.
            ASSERT_EQ(write(fd, "MARK", 4), 4);
            ASSERT_EQ(ftruncate(fd, c.size), 0);  // sparse
            close(fd);
        }
        CLogging::SetOutputFlags(1);
        CLogging::SetDebugFile(file.c_str());
        CLogging::Log(4, "C", "new", 0, "f", 1);
        CLogging::CloseDebugFile();

        struct stat st{};
        SCOPED_TRACE(c.size);
        if (c.rolled) {
            ASSERT_EQ(stat((file + ".old").c_str(), &st), 0);
            EXPECT_EQ(st.st_size, c.size);
            std::ifstream old(file + ".old", std::ios::binary);
            char mark[4];
            old.read(mark, 4);
            EXPECT_EQ(std::string(mark, 4), "MARK");
            LogLine l;
            const std::string content = ReadFile(file);
            ASSERT_TRUE(logcapture::ParseLogLine(content, &l));
            EXPECT_EQ(l.raw, content);
            EXPECT_EQ(l.message, "new");
        } else {
            EXPECT_NE(stat((file + ".old").c_str(), &st), 0);
            ASSERT_EQ(stat(file.c_str(), &st), 0);
            EXPECT_GT(st.st_size, c.size);
        }
    }
}

// Holds the log mutex on a thread of its own from construction to destruction.
class MutexHolder {
public:
    // Returns once held_ is set, so the caller can rely on the thread having finished its attempt
    // to lock. held_ is set even if Lock failed, which keeps the constructor from hanging; the
    // unlock is then left out.
    MutexHolder()
        : thread_([this] {
              const bool locked = LogMutex().Lock();
              std::unique_lock<std::mutex> l(m_);
              held_ = true;
              cv_.notify_all();
              cv_.wait(l, [this] { return release_; });
              if (locked) LogMutex().Unlock();
          }) {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [this] { return held_; });
    }
    // Joins after asking for release, so the log mutex is free again when the destructor returns.
    ~MutexHolder() {
        {
            std::lock_guard<std::mutex> l(m_);
            release_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool held_ = false, release_ = false;
    // Must stay the last member: members are initialised in declaration order, and the thread uses
    // m_, cv_ and both flags as soon as it starts.
    std::thread thread_;
};

TEST_F(LogRoutingTest, LineIsDroppedWhileAnotherThreadHoldsTheMutex) {
    platform::ScopedTiming timing;
    timing->logMutexWaitMs = 30;
    auto holder = std::make_unique<MutexHolder>();
    CLogging::Log(2, "C", "dropped", 0, "f", 1);
    holder.reset();
    CLogging::Log(2, "C", "after", 0, "f", 1);
    EXPECT_FALSE(log.Contains("dropped"));
    EXPECT_TRUE(log.Contains("after"));
    // The holder thread unlocks before it ends, so the mutex must not count as abandoned.
    EXPECT_FALSE(LogMutex().IsAbandoned());
}

// Path and file are never touched without the log mutex: when it cannot be obtained, SetDebugFile
// and CloseDebugFile leave both as they are and say so on the debugger output.
TEST_F(LogRoutingTest, PathAndFileStayWhileAnotherThreadHoldsTheMutex) {
    platform::ScopedTiming timing;
    timing->logMutexWaitMs = 30;
    TempDir dir;
    const std::string first = dir.File("first.log");
    const std::string second = dir.File("second.log");
    CLogging::SetOutputFlags(1);
    CLogging::SetDebugFile(first.c_str());
    CLogging::Log(4, "C", "one", 0, "f", 1);  // opens the file

    // Taken after the first line was written, because that Log call needs the mutex itself.
    auto holder = std::make_unique<MutexHolder>();
    CLogging::SetDebugFile(second.c_str());
    CLogging::CloseDebugFile();
    holder.reset();
    // Comparing the whole list also shows that the two refused calls put out nothing else.
    EXPECT_EQ(log.DebugLines(), (std::vector<std::string>{"*** Could not set the Debug-File path: log busy! ***\n",
                                                          "*** Could not close the Debug-File: log busy! ***\n"}));
    CLogging::Log(4, "C", "two", 0, "f", 1);  // still the first file, still open
    CLogging::CloseDebugFile();
    EXPECT_FALSE(std::ifstream(second).good());
    const std::string content = ReadFile(first);
    EXPECT_NE(content.find("one"), std::string::npos);
    EXPECT_NE(content.find("two"), std::string::npos);
}
