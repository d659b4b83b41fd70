// Command layer against the simulator: a whole diagnosis session per TLS version, the session
// request and its identifier, the queries and their version rules, and the password's path.
#include <cstring>

#include "admin_fixture.h"

using namespace admintest;
using sicctsim::CommandKey;
using adminsim::Concat;
using adminsim::Tlv;

namespace {

// The value -1 leaves P1 or P2 open when a request is matched: the key {0x80, 0x13, -1, 0x80}
// further down has to catch the request 80 13 01 80.
const CommandKey kSessionOpen{0x80, 0x28, -1, -1};

// Reads two digits per byte in upper or lower case. The body steps over the second digit and the
// loop header moves on to the blank, which is skipped, so "80 28" gives the two bytes 0x80 and
// 0x28. A pair that does not start with a hex digit makes std::stoi throw, which fails the test.
Bytes Hex(const std::string& text) {
    Bytes out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ') continue;
        out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
        ++i;
    }
    return out;
}

}  // namespace

class FullSession : public AdminTest, public ::testing::WithParamInterface<int> {};

TEST_P(FullSession, DiagnosisFromOpenToClose) {
    StartServer();
    terminal.SetCredentials("admin", "pw");
    ASSERT_TRUE(Connect(static_cast<uint8_t>(GetParam())));
    // Version 1.21 is needed here: up to 1.20 the keypad query is not sent, so its count would be
    // 0 and 80 13 40 6A 00 would be absent from the expected APDUs.
    client->SetVersion(1, 21);
    client->SetCredentials("admin", "pw");
    CancelFlag cancel{false};
    ASSERT_TRUE(client->InitCtSession(&cancel));
    // The identifier is kept as text, a blank and two lower-case digits per byte, so it begins
    // with a blank and takes three characters per byte.
    EXPECT_EQ(client->SessionId(), " 01 02 03 04 05 06 07 08 09 0a 0b 0c");

    FirmwareVersionInfo firmware;
    ASSERT_TRUE(client->GetFirmwareVersion(&firmware, &cancel));
    // The number packs the parts of the version text: 1 * 10000 + 0 * 100 + 14 = 10014 for 1.0.14.
    EXPECT_EQ(firmware.Version, 10014);
    EXPECT_STREQ(firmware.VersionText, "1.0.14");

    FunctionUnitList list;
    int16_t bytes = 0;
    ASSERT_TRUE(client->GetFuList(&list, &bytes, &cancel));
    EXPECT_EQ(bytes, 4);
    EXPECT_EQ(list[2], 0x40);

    FunctionUnitName name;
    // The unit is passed as hex text and becomes P1 of the request: "40" leads to 80 13 40 A1 00,
    // "01" in the slot queries to 80 13 01 80 00.
    ASSERT_TRUE(client->GetFuName(&name, "40", &cancel));
    EXPECT_STREQ(name.Name, "Display");
    DisplayInfo display;
    ASSERT_TRUE(client->GetDisplayInfo(&display, "40", &cancel));
    EXPECT_EQ(display.VisibleCharsPerLine, 16);
    EXPECT_EQ(display.VirtualCharsPerLine, 40);
    KeypadInfo keypad;
    ASSERT_TRUE(client->GetKeypadInfo(&keypad, "40", &cancel));
    EXPECT_EQ(keypad.NumericKeyCount, 10);
    StatusDataObject slots;
    ASSERT_TRUE(client->GetIccStatus(&slots, "01", &cancel));
    EXPECT_EQ(slots.SlotCount, 1);
    EXPECT_EQ(slots.Slots[0].Raw, 0x05);
    InterfaceDataObject caps;
    ASSERT_TRUE(client->GetIccCapabilities(&caps, "01", &cancel));
    EXPECT_EQ(caps.ExtendedLengthIndication, 256);
    std::string atr;
    ASSERT_TRUE(client->GetAtr("01", &atr, &cancel));
    // Unlike the session identifier, the ATR text has upper-case digits and no leading blank.
    EXPECT_EQ(atr, "3B 9F 96");
    client->ShowDiagnosisText(&cancel);
    ASSERT_TRUE(client->CloseCtSession(&cancel));
    client->Disconnect(&conn);

    // Notes are compared in order, so this also fixes the sequence of the steps. A1 and A0 are the
    // animation going on and off, B0 is busy set, and L stands before a log id. Disconnect has to
    // run before this check, because L2012 comes last.
    EXPECT_EQ(Notes(), "A1 B0 L2009 L2010 L2007 L6003 L6028 L2006 L6008 A0 L2012");
    EXPECT_EQ(terminal.SessionsOpened(), 1);
    EXPECT_EQ(terminal.SessionsClosed(), 1);
    EXPECT_EQ(terminal.DisplayTexts(), 1);
    // The opening request nests its lengths: 13 05 plus "admin" is 7 bytes, 13 02 plus "pw" is 4
    // and the empty third element is 2, together 13 = 0D. With the two bytes 69 0D in front, Lc is
    // 15 = 0F. The closing request leaves user and password empty and puts the 12 id bytes into
    // the third element: 6 + 12 = 18 = 12 hex, Lc 14 hex. In the display text the letter ä goes
    // out as 7B, its place in the German 7-bit character set.
    const std::vector<Bytes> expected = {
        Hex("80 28 00 00 0F 69 0D 13 05 61 64 6D 69 6E 13 02 70 77 13 00 00"),
        Hex("80 13 00 46 00"), Hex("80 13 00 81 00"), Hex("80 13 40 A1 00"), Hex("80 13 40 67 00"),
        Hex("80 13 40 6A 00"), Hex("80 13 01 80 00"), Hex("80 13 01 66 00"), Hex("80 11 01 01 00"),
        Hex("80 17 40 00 10 50 0E 44 69 61 67 6E 6F 73 65 20 6C 7B 75 66 74"),
        Hex("80 29 00 00 14 69 12 13 00 13 00 13 0c 01 02 03 04 05 06 07 08 09 0a 0b 0c"),
    };
    // Compares the whole list, so an extra, absent or reordered request fails as well. Connecting
    // and disconnecting add no APDU of their own.
    EXPECT_EQ(terminal.Apdus(), expected);
}

INSTANTIATE_TEST_SUITE_P(Tls, FullSession, ::testing::Values(16, 32, 48));

TEST_F(AdminTest, SessionRequestFrames) {
    StartServer();
    ASSERT_TRUE(Connect());
    // The APDU length is 5 header bytes, Lc data bytes and one closing 00. Empty credentials give
    // 5 + 8 + 1 = 14. The last row is the longest accepted one: 200 + 41 characters and three
    // 2-byte element heads make 247 = F7, Lc is 249 = F9, and the APDU has 255 bytes. Minor
    // version 3 differs from 20 in the outer tag, 73 in place of 69.
    struct Case {
        std::string user, password;
        uint8_t minor;
        size_t apduLength;
        std::string head;  // the first bytes of the APDU
    } cases[] = {
        {"", "", 20, 14, "80 28 00 00 08 69 06 13 00 13 00 13 00 00"},
        {"", "", 3, 14, "80 28 00 00 08 73 06 13 00 13 00 13 00 00"},
        {"admin", "pw", 20, 21, "80 28 00 00 0F 69 0D 13 05 61 64 6D 69 6E 13 02 70 77 13 00 00"},
        {std::string(200, 'u'), std::string(41, 'p'), 20, 255, "80 28 00 00 F9 69 F7 13 C8"},
    };
    for (const Case& c : cases) {
        client->SetVersion(1, c.minor);
        client->SetCredentials(c.user, c.password);
        // The terminal keeps the APDUs of all rounds, so each round compares against the count
        // taken just before it.
        const size_t before = terminal.Apdus().size();
        // The result is left unchecked on purpose: this test is about the frame that was sent, not
        // about whether the terminal accepts the credentials.
        client->InitCtSession(nullptr);
        const auto apdus = terminal.Apdus();
        ASSERT_EQ(apdus.size(), before + 1);
        const Bytes head = Hex(c.head);
        EXPECT_EQ(apdus.back().size(), c.apduLength);
        EXPECT_EQ(Bytes(apdus.back().begin(), apdus.back().begin() + static_cast<long>(head.size())), head);
    }
    // 242 bytes together are refused before anything is sent.
    client->SetCredentials(std::string(200, 'u'), std::string(42, 'p'));
    const size_t before = terminal.Apdus().size();
    // Cleared so that the empty note list below speaks for the refused request alone. Not even
    // L2007 may appear, the note with which an attempt that is sent begins.
    sink.Clear();
    EXPECT_FALSE(client->InitCtSession(nullptr));
    EXPECT_TRUE(client->GetError());
    EXPECT_EQ(terminal.Apdus().size(), before);
    EXPECT_EQ(Notes(), "");
}

TEST_F(AdminTest, WrongCredentialsAreReported) {
    StartServer();
    terminal.SetCredentials("admin", "geheim");
    ASSERT_TRUE(Connect());
    sink.Clear();
    // Credentials are set anew before each attempt, since a password is dropped once it has been
    // sent.
    client->SetCredentials("admin", "falsch");
    EXPECT_FALSE(client->InitCtSession(nullptr));
    client->SetCredentials("nobody", "geheim");
    EXPECT_FALSE(client->InitCtSession(nullptr));
    // The two failures are told apart by their second note: L144 for a known user with a wrong
    // password, L143 for an unknown user.
    EXPECT_EQ(Notes(), "L2007 L144 L2007 L143");
}

TEST_F(AdminTest, SessionIdentifierFromTheAnswer) {
    StartServer();
    ASSERT_TRUE(Connect());
    const Bytes id12{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Thirteen bytes are chosen for the length they produce: two empty elements (4), the element
    // head (2) and the id (13) give 19 = 0x13, so the outer length byte equals the element tag
    // 0x13. A search for that tag which starts one byte too early would go wrong here.
    Bytes id13(13, 0xA5);
    // The first two rows replace the stored id. An error status keeps the old one even though the
    // answer holds a complete id, and so does an answer of 11 bytes in all. In the last row the
    // element claims 12 bytes but 5 are left, so the id is cut to those 5, which include the
    // status word 90 00.
    struct Case {
        const char* what;
        Bytes answer;
        std::string id;
    } cases[] = {
        {"12 bytes", Concat({Tlv(0x69, Concat({{0x13, 0, 0x13, 0}, Tlv(0x13, id12)})), adminsim::kOk}),
         " 01 02 03 04 05 06 07 08 09 0a 0b 0c"},
        // Its outer length 0x13 is not taken for an element.
        {"13 bytes", Concat({Tlv(0x69, Concat({{0x13, 0, 0x13, 0}, Tlv(0x13, id13)})), adminsim::kOk}),
         " a5 a5 a5 a5 a5 a5 a5 a5 a5 a5 a5 a5 a5"},
        {"error status", Concat({Tlv(0x69, Concat({{0x13, 0, 0x13, 0}, Tlv(0x13, id12)})), {0x64, 0x00}}), " old"},
        {"11 bytes", {0x69, 0x07, 0x13, 0, 0x13, 0, 0x13, 0x01, 0x05, 0x90, 0x00}, " old"},
        {"length past the end", {0x69, 0x12, 0x13, 0, 0x13, 0, 0x13, 0x0C, 1, 2, 3, 0x90, 0x00}, " 01 02 03 90 00"},
    };
    for (const Case& c : cases) {
        terminal.SetAnswer(kSessionOpen, c.answer);
        // A known old value tells "left alone" apart from "cleared", and it keeps the id of one
        // round from passing as the result of the next.
        client->SetSessionId(" old");
        client->SetCredentials("", "");
        client->InitCtSession(nullptr);
        EXPECT_EQ(client->SessionId(), c.id) << c.what;
    }
}

// An id of any length an INIT answer can carry comes back whole and is closed: lengths from 0x80 on
// in BER long form, Lc past 255 bytes in the extended form. The simulator checks every length.
TEST_F(AdminTest, LongSessionIdsAreClosed) {
    StartServer();
    ASSERT_TRUE(Connect());
    client->SetVersion(1, 20);
    // The rows sit on both sides of each change in the length coding. An id of 121 bytes gives an
    // outer length of 4 + 2 + 121 = 127 = 7F, the last short form; 122 gives 128, written 81 80.
    // At 247 the id needs 81 F7 itself, the outer value is 4 + 3 + 247 = 254 = FE, and the data is
    // 3 + 254 = 257 bytes, so Lc becomes 00 01 01. At 1024 both lengths take the 82 form: 4 + 4 +
    // 1024 = 1032 = 0408.
    const struct {
        size_t idLength;
        const char* head;  // the APDU up to the id
    } cases[] = {
        {12, "80 29 00 00 14 69 12 13 00 13 00 13 0C"},
        {121, "80 29 00 00 81 69 7F 13 00 13 00 13 79"},
        {122, "80 29 00 00 83 69 81 80 13 00 13 00 13 7A"},
        {247, "80 29 00 00 00 01 01 69 81 FE 13 00 13 00 13 81 F7"},
        {248, "80 29 00 00 00 01 02 69 81 FF 13 00 13 00 13 81 F8"},
        {1024, "80 29 00 00 00 04 0C 69 82 04 08 13 00 13 00 13 82 04 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.idLength);
        Bytes id(c.idLength);
        // Neighbouring bytes differ and the pattern repeats only after 256 positions, so a dropped
        // or shifted byte shows up in the comparison at the end of the loop.
        for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(i * 7 + 1);
        terminal.SetSessionId(id);
        client->SetCredentials("", "");
        ASSERT_TRUE(client->InitCtSession(nullptr)) << Notes();
        EXPECT_EQ(client->SessionId().size(), 3 * c.idLength) << "the whole id is kept";
        // One terminal serves all rows, so the number of closed sessions is checked as a
        // difference.
        const int closed = terminal.SessionsClosed();
        sink.Clear();
        EXPECT_TRUE(client->CloseCtSession(nullptr)) << Notes();
        EXPECT_EQ(terminal.SessionsClosed(), closed + 1);
        const Bytes sent = terminal.Apdus().back();
        const Bytes head = Hex(c.head);
        // The size must match exactly: unlike the opening request, this one ends with the id and
        // has no 00 after it. It is an ASSERT because the slices below rely on the length.
        ASSERT_EQ(sent.size(), head.size() + c.idLength);
        EXPECT_EQ(Bytes(sent.begin(), sent.begin() + static_cast<long>(head.size())), head);
        EXPECT_EQ(Bytes(sent.begin() + static_cast<long>(head.size()), sent.end()), id);
    }
}

TEST_F(AdminTest, CloseWithoutAnswerReports115) {
    StartServer();
    ASSERT_TRUE(Connect());
    // The identifier is set by hand, so closing can be tested without opening a session first.
    client->SetSessionId(" 01 02");
    // The script closes the connection where the answer to the closing request would come. Any P1
    // and P2 match.
    server->OnScript({0x80, 0x29, -1, -1}, {sicctsim::Close(false)});
    sink.Clear();
    EXPECT_FALSE(client->CloseCtSession(nullptr));
    EXPECT_EQ(Notes(), "L2006 L4012 L115 A0");
    EXPECT_EQ(client->SessionId(), " 01 02");  // closing keeps the identifier
}

TEST_F(AdminTest, QueryVersionRules) {
    StartServer();
    ASSERT_TRUE(Connect());
    const CommandKey kAtr{0x80, 0x11, -1, 0x01};
    // GetAtr returns true in every row; what went wrong shows in the text and the note. The same
    // answer 6A 00 gives the text about unpaired connections at version 1.20 but the plain "No ATR
    // given" at 1.10. A single byte 90 is too short for a status word and gives no note at all.
    struct Case {
        uint8_t major, minor;
        Bytes atrAnswer;
        std::string atr;
        const char* notes;
    } cases[] = {
        {1, 20, {0x6A, 0x00}, "Command not allowed in unpaired connections", "L6020"},
        {1, 10, {0x6A, 0x00}, "No ATR given", "L6020"},
        {2, 0, {0x69, 0x00}, "No ATR given", "L6018"},
        {1, 20, {0x5F, 0x51, 0x01, 0x3B, 0x90, 0x00}, "3B", "L6028"},
        {1, 20, {0x90}, "No ATR given", ""},
    };
    for (const Case& c : cases) {
        client->SetVersion(c.major, c.minor);
        terminal.SetAnswer(kAtr, c.atrAnswer);
        sink.Clear();
        std::string atr;
        EXPECT_TRUE(client->GetAtr("01", &atr, nullptr));
        EXPECT_EQ(atr, c.atr);
        EXPECT_EQ(Notes(), c.notes);
    }

    // The keypad query is not known to terminals up to 1.20.
    for (uint8_t minor : {20, 21}) {
        client->SetVersion(1, minor);
        const size_t before = terminal.Apdus().size();
        KeypadInfo keypad;
        // Values other than 0 are put in first, so that the 0 expected at version 1.20 proves the
        // record is cleared even when nothing is sent. Skipping the query counts as success, not
        // as an error.
        keypad.NumericKeyCount = keypad.FunctionKeyCount = 0x77;
        EXPECT_TRUE(client->GetKeypadInfo(&keypad, "40", nullptr));
        EXPECT_FALSE(client->GetError());
        EXPECT_EQ(terminal.Apdus().size(), before + (minor == 21 ? 1 : 0));
        EXPECT_EQ(keypad.NumericKeyCount, minor == 21 ? 10 : 0);
    }

    // A GET STATUS error is reported by kind 6 and leaves the record cleared.
    terminal.SetAnswer({0x80, 0x13, -1, 0x80}, {0x64, 0xA1});
    sink.Clear();
    StatusDataObject slots;
    // Preset so that the 0 below must come from the call.
    slots.SlotCount = 9;
    EXPECT_FALSE(client->GetIccStatus(&slots, "01", nullptr));
    EXPECT_TRUE(client->GetError());
    EXPECT_EQ(slots.SlotCount, 0);
    EXPECT_EQ(Notes(), "L6031");
}

TEST_F(AdminTest, PasswordNeverLeavesTheRequest) {
    const std::string password = "Geheim-Pw-4711";
    StartServer();
    terminal.SetCredentials("admin", password);
    ASSERT_TRUE(Connect());
    client->SetCredentials("admin", password);
    ASSERT_TRUE(client->InitCtSession(nullptr));
    ASSERT_TRUE(client->CloseCtSession(nullptr));
    // Once sent it is gone: a second opening sends an empty password.
    EXPECT_FALSE(client->InitCtSession(nullptr));
    client->Disconnect(&conn);
    for (const auto& n : sink.Notes()) {
        EXPECT_EQ(n.text.find(password), std::string::npos);
        // A note can carry data as text and as raw bytes, so both are searched. The bytes are
        // copied into a string to use the same find.
        const std::string bytes(n.bytes.begin(), n.bytes.end());
        EXPECT_EQ(bytes.find(password), std::string::npos);
    }
    // The request buffer held the password in plain form while it was being sent, so it has to be
    // empty afterwards as well.
    EXPECT_TRUE(client->PreparedRequest().empty());
}

TEST_F(AdminTest, CredentialsFromASecureBufferGoOutAsTheirBytes) {
    // The hex escape ends at "r", which is no hex digit, so this is 7 bytes with a single FC.
    // Recoding to UTF-8 would turn that byte into C3 BC, and the terminal would refuse the login.
    const std::string latin1 = "J\xFCrgen1";  // ISO-8859-1 bytes
    StartServer();
    terminal.SetCredentials("admin", latin1);
    ASSERT_TRUE(Connect());
    SecureBuffer password;
    password.Reset(latin1.size());
    password.Append(reinterpret_cast<const uint8_t*>(latin1.data()), latin1.size());
    client->SetCredentials("admin", password);
    EXPECT_TRUE(client->InitCtSession(nullptr));
    EXPECT_TRUE(client->CloseCtSession(nullptr));
    // Forgotten at the end of a run: the next opening carries neither.
    client->SetCredentials("", {});
    EXPECT_FALSE(client->InitCtSession(nullptr));
    client->Disconnect(&conn);
    // The list holds one user per opening. The second is empty, so the user name was forgotten
    // along with the password.
    EXPECT_EQ(terminal.UsersTried(), (std::vector<std::string>{"admin", ""}));
}

TEST_F(AdminTest, RestartCtSendsWithoutWaiting) {
    StartServer();
    ASSERT_TRUE(Connect());
    sink.Clear();
    client->RestartCt();
    // RestartCt returns without an answer, so the message may still be on its way. Without this
    // wait Messages() could be empty and back() undefined. No session is opened before, so the
    // restart is the first message.
    ASSERT_TRUE(server->WaitForMessages(1, 5000));
    EXPECT_EQ(server->Messages().back().body, Hex("80 11 00 00"));
    EXPECT_EQ(Notes(), "L127");
}
