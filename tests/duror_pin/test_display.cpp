// INPUT and OUTPUT run directly on a connection record without a context: the display dialog
// stand-in records each call; every returned block must be freed (LeakSanitizer is on).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "duror/duror/cbcscommand_input.h"
#include "duror/duror/cbcscommand_output.h"
#include "tests/duror_pin/pin_fixture.h"

namespace {

// Checks the display input and output commands table by table against a dialog library that
// records how it was called. A row names the command bytes, what the dialog is told to return, the
// expected answer and the expected call. Run loads the script into the library, executes the
// command and compares both sides. The script and the record live in the library itself, so the
// test opens it before the executor does and both work on the same loaded copy. The log is kept
// across the rows, and the tables count its lines at the end.
struct Script {
    uint16_t result = 1;
    const char* text = nullptr;  // the block handed back, none when null
    // When false, the dialog leaves the status variable as the caller passed it.
    bool writeStatus = true;
    uint32_t status = 0x9000;
};

// The expected call. With made left false the dialog must not be reached at all, and the other
// fields are not compared.
struct Call {
    bool made = false;
    int32_t mode = 0, number = 0, p2 = 0;
    std::string text;
    int32_t wait = 0, lastByte = 0;
};

// The last three members have defaults, so most rows stop after the call. Rows fill them by
// position, which means a new member belongs at the end.
struct Row {
    const char* name;
    Bytes command;
    Script script;
    Bytes answer;
    Call call;
    uint16_t capacity = 64;
    bool useDialog = true;
    std::string folder = kPinFolder;
};

class DisplayTest : public PinTest {
protected:
    // The executor type is the only difference between the two tables; all preparation and checks
    // are shared.
    template <typename Executor>
    void Run(const Row& row) {
        SCOPED_TRACE(row.name);
        const std::string path = row.folder + "/libOstmera.so";
        StandIn standIn(path);
        const auto reset = standIn.Get<OstmeraResetFn>("ostmera_reset");
        const auto script = standIn.Get<OstmeraScriptFn>("ostmera_script");
        const auto record = standIn.Get<OstmeraRecordFn>("ostmera_record");
        // The empty folder has no library, so the three functions are null there and nothing can
        // be scripted. The folder without ShowCtDisp still has to provide them.
        if (row.folder != kEmptyFolder) {
            ASSERT_TRUE(reset && script && record) << path;
            reset();
            script(row.script.result, row.script.text, row.script.writeStatus, row.script.status);
        }
        features.UseIODialog = row.useDialog;
        data.VendorFolder = row.folder;
        data.Pcsc = nullptr;  // the dialog makes no smart-card call
        CommandBuffer c(row.command);
        ResponseBuffer r(row.capacity);
        Executor executor(&c.command, &r.response, &data, &features);
        // A refused command also returns 0; the refusal is found only in the answer bytes.
        EXPECT_EQ(executor.ExecuteCmd(), 0);
        EXPECT_EQ(r.Answer(), row.answer);
        // The command buffer belongs to the caller, so the executor may not change it while
        // cutting out text and wait.
        EXPECT_EQ(c.bytes, c.original);
        if (record) {
            OstmeraRecord rec{};
            record(&rec);
            EXPECT_EQ(rec.calls, row.call.made ? 1 : 0);
            // The fields are compared only if exactly one call was recorded; otherwise the count
            // above has already failed and the fields would add noise.
            if (row.call.made && rec.calls == 1) {
                EXPECT_EQ(rec.mode, row.call.mode);
                EXPECT_EQ(rec.number, row.call.number);
                EXPECT_EQ(rec.p2, row.call.p2);
                EXPECT_EQ(std::string(rec.text), row.call.text);
                EXPECT_EQ(rec.waitSeconds, row.call.wait);
                EXPECT_EQ(rec.lastByte, row.call.lastByte);
                // The dialog need not write the block or the status, so the executor has to pass
                // them in as null and 0. Otherwise a leftover value could be taken for a reply.
                EXPECT_TRUE(rec.blockWasNull);
                EXPECT_EQ(rec.statusIn, 0u);
            }
        }
        EXPECT_TRUE(standIn.Unloaded() || !standIn.IsOpen()) << "the library stayed loaded";
        EXPECT_EQ(fake.Calls().size(), 0u);
        // The rows that return typed digits use "12" or "123456789", so one search finds both. Any
        // other log text containing "12" would fail here too.
        for (const std::string& m : log.Messages()) {
            EXPECT_EQ(m.find("12"), std::string::npos) << "entered text logged: " << m;
        }
    }
};

// The last argument is the final byte of the whole command: 0x43 for a text ending in "C", 0x1E
// for a wait of 30, and the zero Lc when there is no data.
Call In(int32_t p2, std::string text, int32_t wait, int32_t lastByte) { return {true, 16, 50, p2, text, wait, lastByte}; }
// Output passes 0 for both P2 and the last byte, whatever the command contains.
Call Out(std::string text, int32_t wait) { return {true, 17, 40, 0, text, wait, 0}; }

TEST_F(DisplayTest, InputTable) {
    // Without a wait object the dialog gets 15 seconds, and an empty one gives 0. Wait bytes are
    // read high byte first: 01 2C is 1 * 256 + 44 = 300, and five FF bytes are capped at
    // 0x7FFFFFFF. A text object counts only at the start, so after a leading wait the text stays
    // "DEFAULT". Only the low 16 status bits matter: 0xABCD9000 is read as 9000. In the last row 9
    // characters and 2 status bytes exceed the capacity of 10.
    const std::vector<Row> rows = {
        {"default text and wait", {0x20, 0x16, 0x50, 0x00, 0x00}, {1, "12", true, 0x9000}, {0x31, 0x32, 0x90, 0x00},
         In(0, "DEFAULT", 15, 0x00)},
        {"text object, no block", {0x20, 0x16, 0x50, 0x02, 0x05, 0x50, 0x03, 0x41, 0x42, 0x43}, {1, nullptr, true, 0x9000},
         {0x90, 0x00}, In(2, "ABC", 15, 0x43)},
        {"text and wait, time-out drops the text",
         {0x20, 0x16, 0x50, 0x00, 0x08, 0x50, 0x03, 0x41, 0x42, 0x43, 0x80, 0x01, 0x1E}, {1, "x", true, 0x6400},
         {0x64, 0x00}, In(0, "ABC", 30, 0x1E)},
        {"leading two-byte wait", {0x20, 0x16, 0x50, 0x00, 0x04, 0x80, 0x02, 0x01, 0x2C}, {}, {0x90, 0x00},
         In(0, "DEFAULT", 300, 0x2C)},
        {"leading wait, later text ignored", {0x20, 0x16, 0x50, 0x00, 0x06, 0x80, 0x01, 0x05, 0x50, 0x01, 0x41}, {},
         {0x90, 0x00}, In(0, "DEFAULT", 5, 0x41)},
        {"huge wait capped", {0x20, 0x16, 0x50, 0x00, 0x07, 0x80, 0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {}, {0x90, 0x00},
         In(0, "DEFAULT", 0x7FFFFFFF, 0xFF)},
        {"empty wait", {0x20, 0x16, 0x50, 0x00, 0x02, 0x80, 0x00}, {}, {0x90, 0x00}, In(0, "DEFAULT", 0, 0x00)},
        {"cancelled", {0x20, 0x16, 0x50, 0x00, 0x00}, {1, "x", true, 0x6401}, {0x64, 0x01}, In(0, "DEFAULT", 15, 0)},
        {"status 0 counts as cancelled", {0x20, 0x16, 0x50, 0x00, 0x00}, {1, "x", true, 0}, {0x64, 0x01},
         In(0, "DEFAULT", 15, 0)},
        {"only the low 16 status bits", {0x20, 0x16, 0x50, 0x00, 0x00}, {1, "x", true, 0xABCD9000},
         {0x78, 0x90, 0x00}, In(0, "DEFAULT", 15, 0)},
        {"dialog failed, block freed", {0x20, 0x16, 0x50, 0x00, 0x00}, {0, "12", true, 0x9000}, {0x69, 0x00},
         In(0, "DEFAULT", 15, 0)},
        {"no ShowCtDisp", {0x20, 0x16, 0x50, 0x00, 0x00}, {}, {0x69, 0x00}, {}, 64, true, kPinNoExportFolder},
        {"not loaded", {0x20, 0x16, 0x50, 0x00, 0x00}, {}, {0x69, 0x00}, {}, 64, true, kEmptyFolder},
        {"dialog invisible", {0x20, 0x16, 0x50, 0x00, 0x00}, {}, {0x69, 0x00}, {}, 64, false},
        {"biometric unit", {0x20, 0x16, 0x70, 0x00}, {}, {0x69, 0x00}, {}},
        {"biometric bits in F5", {0x20, 0x16, 0xF5, 0x00}, {}, {0x69, 0x00}, {}},
        {"not the keypad", {0x20, 0x16, 0x40, 0x00}, {}, {0x6A, 0x00}, {}},
        {"printer", {0x20, 0x16, 0x60, 0x00}, {}, {0x6A, 0x00}, {}},
        {"P2 above 2", {0x20, 0x16, 0x50, 0x03}, {}, {0x6A, 0x00}, {}},
        {"Lc mismatch", {0x20, 0x16, 0x50, 0x00, 0x03, 0x50, 0x01, 0x41, 0x00}, {}, {0x67, 0x00}, {}},
        {"object runs past the end", {0x20, 0x16, 0x50, 0x00, 0x05, 0x50, 0x09, 0x41, 0x42, 0x43}, {}, {0x67, 0x00}, {}},
        {"text does not fit, block freed", {0x20, 0x16, 0x50, 0x00, 0x00}, {1, "123456789", true, 0x9000},
         {0x67, 0x00}, In(0, "DEFAULT", 15, 0), 10},
    };
    for (const Row& row : rows) Run<CBCSCommand_Input>(row);
    // Nothing clears the log between rows, so these totals cover the whole table. A new row that
    // logs one of these lines changes its number.
    EXPECT_EQ(log.Count("(CBCSCommand_Input::ExecuteCmd) Ostmera Dll not loaded"), 1u);
    EXPECT_EQ(log.Count("(CBCSCommand_Input::ExecuteCmd) Ostmera Dll Dialog Invisible"), 1u);
    EXPECT_EQ(log.Count("(CBCSCommand_Input::ExecuteCmd) ShowCtDisp Failed"), 2u);
    EXPECT_EQ(log.Count("(CBCSCommand_Input::ExecuteCmd) Invalid  length"), 2u);
}

TEST_F(DisplayTest, OutputTable) {
    const Bytes abc = {0x20, 0x17, 0x40, 0x00, 0x05, 0x50, 0x03, 0x41, 0x42, 0x43};
    // Unlike input, a missing wait means 0, and only the first value byte is used, so 80 02 01 2C
    // gives 1 second and not 300. The text has no default: a command without one, or with the wait
    // first, is answered 69 00 without a dialog. When the dialog fails, a status it reported is
    // passed on, and 69 00 is used if it reported none.
    const std::vector<Row> rows = {
        {"text, no wait", abc, {1, nullptr, true, 0x9000}, {0x90, 0x00}, Out("ABC", 0)},
        {"one-byte wait", {0x20, 0x17, 0x40, 0x00, 0x08, 0x50, 0x03, 0x41, 0x42, 0x43, 0x80, 0x01, 0x1E}, {},
         {0x90, 0x00}, Out("ABC", 30)},
        {"first value byte only", {0x20, 0x17, 0x40, 0x00, 0x09, 0x50, 0x03, 0x41, 0x42, 0x43, 0x80, 0x02, 0x01, 0x2C},
         {}, {0x90, 0x00}, Out("ABC", 1)},
        {"leading wait", {0x20, 0x17, 0x40, 0x00, 0x03, 0x80, 0x01, 0x1E}, {}, {0x69, 0x00}, {}},
        {"no data", {0x20, 0x17, 0x40, 0x00}, {}, {0x69, 0x00}, {}},
        {"printer", {0x20, 0x17, 0x60, 0x00}, {}, {0x64, 0x10}, {}},
        {"biometric", {0x20, 0x17, 0x70, 0x00}, {}, {0x64, 0x10}, {}},
        {"biometric bits in F1", {0x20, 0x17, 0xF1, 0x00}, {}, {0x64, 0x10}, {}},
        {"not the display", {0x20, 0x17, 0x41, 0x00}, {}, {0x6A, 0x00}, {}},
        {"Lc mismatch", {0x20, 0x17, 0x40, 0x00, 0x04, 0x50, 0x03, 0x41, 0x42, 0x43}, {}, {0x67, 0x00}, {}},
        {"text runs past the end", {0x20, 0x17, 0x40, 0x00, 0x03, 0x50, 0x05, 0x41}, {}, {0x67, 0x00}, {}},
        {"failed, nothing reported", abc, {0, nullptr, false, 0}, {0x69, 0x00}, Out("ABC", 0)},
        {"failed with a status, block freed", abc, {0, "t", true, 0x6400}, {0x64, 0x00}, Out("ABC", 0)},
        {"shown with a block, freed", abc, {1, "t", true, 0x9000}, {0x90, 0x00}, Out("ABC", 0)},
        {"no ShowCtDisp", abc, {}, {0x69, 0x00}, {}, 64, true, kPinNoExportFolder},
        {"not loaded", abc, {}, {0x69, 0x00}, {}, 64, true, kEmptyFolder},
        {"dialog invisible", abc, {}, {0x69, 0x00}, {}, 64, false},
    };
    for (const Row& row : rows) Run<CBCSCommand_Output>(row);
    EXPECT_EQ(log.Count("(CBCSCommand_Output::ExecuteCmd) Appl Tag wrong Command not allowed"), 2u);
    // Six rows reach the dialog and four of them have result 1, which is the number expected here.
    EXPECT_EQ(log.Count("(CBCSCommand_Output::ExecuteCmd) ShowCtDisp executed"), 4u);
}

// These cases return -1 and leave the response untouched, in contrast to the tables, where
// refusals are written as status bytes.
TEST_F(DisplayTest, MissingObjectOrSmallResponse) {
    for (bool output : {false, true}) {
        CommandBuffer c({0x20, static_cast<uint8_t>(output ? 0x17 : 0x16), 0x50, 0x00, 0x00});
        // One byte cannot hold even the two status bytes.
        ResponseBuffer r(1);
        features.UseIODialog = true;
        CBCSCommand_Input input(&c.command, &r.response, &data, &features);
        CBCSCommand_Output out(&c.command, &r.response, &data, &features);
        // The cast gives both branches the common base type; the two executors are unrelated to
        // each other, so the conditional would not compile without it.
        CPCSCExecutable& e = output ? static_cast<CPCSCExecutable&>(out) : input;
        EXPECT_EQ(e.ExecuteCmd(), -1);
        EXPECT_EQ(r.bytes, Bytes(1, 0xEE));
        ResponseBuffer big(64);
        // Each command is tried with a different missing object: input without features, output
        // without the connection record.
        CBCSCommand_Input noFeatures(&c.command, &big.response, &data, nullptr);
        CBCSCommand_Output noData(&c.command, &big.response, nullptr, &features);
        EXPECT_EQ(output ? noData.ExecuteCmd() : noFeatures.ExecuteCmd(), -1);
        EXPECT_EQ(big.bytes, Bytes(64, 0xEE));
    }
    StandIn standIn(kPinFolder + "/libOstmera.so");
    OstmeraRecord rec{};
    standIn.Get<OstmeraRecordFn>("ostmera_record")(&rec);
    EXPECT_EQ(rec.calls, 0);
}

}  // namespace
