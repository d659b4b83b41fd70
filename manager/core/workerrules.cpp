#include "manager/core/workerrules.h"

#include <cstdio>
#include <ctime>

#include "manager/core/stringtable.h"
#include "platform/timing.h"

namespace {

// Icon notes have the Log kind too, so the code must be checked as well or they would be logged as
// empty lines.
bool IsLine(const WorkerNote& note) { return note.kind == WorkerNoteKind::Log && note.code != NoteCode::Icon; }

// Codes that reset the dot counter: string ids and 125; the prepared text and records do not.
bool ResetsDots(int code) { return code != NoteCode::PreparedText && code != NoteCode::Record; }

}  // namespace

std::string NoteLineText(const WorkerNote& note) {
    switch (note.code) {
        case NoteCode::PreparedText:
            return note.text;
        case NoteCode::SocketError: {
            char line[64];
            std::snprintf(line, sizeof line, "WSA Error: 0x%x", static_cast<unsigned>(note.param));
            return line;
        }
        case NoteCode::Record: {
            std::string line = note.text;
            static const char kHex[] = "0123456789ABCDEF";
            for (uint8_t b : note.bytes) {
                line.push_back(kHex[b >> 4]);
                line.push_back(kHex[b & 0x0F]);
                line.push_back(' ');
            }
            return line;
        }
        default:
            // The sign is tested before the cast, which would turn -2 into the string id
            // 4294967294.
            return note.code < 0 ? std::string() : StringTable::Load(static_cast<uint32_t>(note.code));
    }
}

void DiagnosisLogRule::Apply(const WorkerNote& note, CLog& pane) {
    if (!IsLine(note)) return;
    if (note.code == NoteCode::Waiting) {
        if (m_LastCode != NoteCode::Waiting || m_Dots == 0) {
            m_LastCode = NoteCode::Waiting;
            pane.WriteLine(".");
            // m_Dots is the number of the next dot, and 0 means that a new run must begin. The
            // first dot has just been written, so the count goes on at 2 and the line breaks after
            // dot 80.
            m_Dots = 2;
        } else {
            pane.Write(".");
            if (m_Dots % 80 == 0) pane.Write("\r\n");
            ++m_Dots;
        }
        return;
    }
    pane.WriteLine(NoteLineText(note));
    // After a prepared text or a record the count stays, so the next waiting note continues the
    // old run instead of starting one.
    if (ResetsDots(note.code)) m_Dots = 0;
}

void FirmwareLogRule::Apply(const WorkerNote& note, CLog& pane) {
    if (!IsLine(note)) return;
    if (note.code == NoteCode::Waiting || note.code == NoteCode::SendData) {
        // A change between sending and waiting starts a new run under its own text, even while the
        // old count is not 0.
        if (note.code != m_LastCode || m_Dots == 0) {
            m_LastCode = note.code;
            pane.WriteLine(StringTable::Load(static_cast<uint32_t>(note.code)));
            pane.WriteLine(".");
            m_Dots = 2;
        } else {
            pane.Write(".");
            if (m_Dots % 100 == 0) pane.Write("\r\n");
            ++m_Dots;
        }
        return;
    }
    pane.WriteLine(NoteLineText(note));
    if (ResetsDots(note.code)) m_Dots = 0;
}

std::optional<std::string> CertificateLogRule::Apply(const std::string& oldText, const WorkerNote& note) {
    if (!IsLine(note)) return std::nullopt;
    if (note.code == NoteCode::Waiting || note.code == NoteCode::SendData) {
        if (note.code != m_LastCode || m_Dots == 0) {
            m_LastCode = note.code;
            m_Dots = 1;
            return oldText + "\r\n" + StringTable::Load(static_cast<uint32_t>(note.code)) + "..";
        }
        // Two notes make one pair of dots: count 1 changes nothing, count 2 appends a pair, and
        // the pair at count 100 also ends the line.
        const int dots = m_Dots++;
        if (dots % 2 != 0) return std::nullopt;
        return oldText + (dots % 100 == 0 ? "..\r\n" : "..");
    }
    // Unlike in the two pane rules, prepared texts and records end the run here too, so the next
    // waiting note writes its text again.
    m_Dots = 0;
    const std::string line = NoteLineText(note);
    return oldText.empty() ? line : oldText + "\r\n" + line;
}

std::optional<int> SelectedIcon(const WorkerNote& note) {
    if (note.kind != WorkerNoteKind::Log || note.code != NoteCode::Icon) return std::nullopt;
    // Only the six table entries; negative values never index the table.
    if (note.param < 0 || note.param > 5) return std::nullopt;
    return static_cast<int>(note.param);
}

ValidityIconAction ValidityIconFor(int64_t param) {
    ValidityIconAction a;
    // -1 must be tested before the other negative values: it leaves the icon as it is, while -2
    // and below hide it.
    if (param == -1) return a;
    if (param < 0) {
        a.kind = ValidityIconAction::Hide;
        return a;
    }
    // Of the six table entries only error, success and warning hold an icon; an empty one changes nothing.
    if (param > NoteIcon::Warning) return a;
    a.kind = ValidityIconAction::Show;
    a.index = static_cast<int>(param);
    static const int kTexts[] = {203, 201, 202};
    // The tests above leave only 0 to 2, which keeps the index inside the table.
    a.textId = kTexts[param];
    return a;
}

void ProgressRule::SetRange(int lower, int upper) {
    m_Lower = lower;
    m_Upper = upper;
    m_Position = lower;
}

void ProgressRule::SetStep(int step) {
    if (step != 0) m_Step = step;
}

void ProgressRule::Apply(const WorkerNote& note) {
    if (note.kind != WorkerNoteKind::Progress) return;
    m_Total += note.param;
    // The bar moves by the step for each note, whatever its byte count; the bytes go into the
    // total only. With range 0 to 250 and step 100 the texts are "40 %", "80 %" and, as 300 would
    // pass the end, "100 %". The sum is formed in long long so that it cannot overflow int.
    if (static_cast<long long>(m_Position) + m_Step > m_Upper) {
        m_Position = m_Upper;
        m_Percent = "100 %";
        return;
    }
    m_Position += m_Step;
    char text[32];
    const double percent = m_Upper != 0 ? static_cast<double>(m_Position) * 100.0 / m_Upper : 0.0;
    std::snprintf(text, sizeof text, "%.0f %%", percent);
    m_Percent = text;
}

std::string ProgressRule::TotalText() const {
    char text[32];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(m_Total));
    return text;
}

int ValidityResult(const std::optional<UtcTime>& from, const std::optional<UtcTime>& to, const UtcTime& now) {
    if (!from || !to) return 0;
    return !(now < *from) && !(*to < now) ? 1 : 2;
}

UtcTime UtcNow() {
    // The timing policy's real-time clock, so that tests fix "now".
    const std::time_t t = platform::Timing().Realtime().tv_sec;
    std::tm tm{};
    gmtime_r(&t, &tm);
    return UtcTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}
