// Terminal input to PC key codes.
#include "console/terminal_keys.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <clocale>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace tvx {
namespace {

std::vector<TermInput> bytes(const std::string& s) {
    std::vector<TermInput> in;
    for (const char c : s) in.push_back({false, static_cast<unsigned char>(c)});
    return in;
}

std::vector<TermInput> key(int k) {
    return {{true, k}};
}

std::vector<TermInput> operator+(std::vector<TermInput> a, const std::vector<TermInput>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

constexpr int unknown = scan_unknown;
constexpr int kUP5 = KEY_MAX + 10;  // a code curses gives a modified key of terminfo

struct Case {
    const char* name;
    std::vector<TermInput> input;
    std::vector<int> codes;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Reads the table's bytes in a UTF-8 locale, as most terminals send them.
class KeyDecoding : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override { ASSERT_TRUE(std::setlocale(LC_CTYPE, "C.UTF-8")); }
    void TearDown() override { std::setlocale(LC_CTYPE, "C"); }
};

const Case cases[] = {
    {"Up", key(KEY_UP), {0, 72}},
    {"Down", key(KEY_DOWN), {0, 80}},
    {"Left", key(KEY_LEFT), {0, 75}},
    {"Right", key(KEY_RIGHT), {0, 77}},
    {"Home", key(KEY_HOME), {0, 71}},
    {"End", key(KEY_END), {0, 79}},
    {"PgUp", key(KEY_PPAGE), {0, 73}},
    {"PgDn", key(KEY_NPAGE), {0, 81}},
    {"Ins", key(KEY_IC), {0, 82}},
    {"Del", key(KEY_DC), {0, 83}},
    {"F1", key(KEY_F(1)), {0, 59}},
    {"F10", key(KEY_F(10)), {0, 68}},
    {"KeypadHome", key(KEY_A1), {0, 71}},
    {"FindIsHome", key(KEY_FIND), {0, 71}},
    {"SelectIsEnd", key(KEY_SELECT), {0, 79}},
    {"KeypadEnter", key(KEY_ENTER), {13}},
    {"KeyBackspace", key(KEY_BACKSPACE), {8}},
    {"Resize", key(KEY_RESIZE), {resize_event}},
    {"ShiftedCursorKeysAreTheKeys",
     key(KEY_SR) + key(KEY_SLEFT) + key(KEY_SHOME),
     {0, 72, 0, 75, 0, 71}},
    {"ModifiedKeyFromTerminfo", key(kUP5), {0, 72}},
    {"UnknownFunctionKeyIsRefusedAsOneKey",
     key(KEY_F(13)) + key(KEY_MOUSE),
     {0, unknown, 0, unknown}},
    {"CR", bytes("\r"), {13}},
    {"LF", bytes("\n"), {13}},
    {"DEL", bytes("\x7f"), {8}},
    {"CtrlH", bytes("\b"), {8}},
    {"LoneEsc", bytes("\x1b"), {27}},
    {"Printable", bytes("aZ5."), {'a', 'Z', '5', '.'}},
    {"ControlCodesPass", bytes("\t\x13"), {9, 19}},
    {"CtrlCCtrlZAndCtrlLTyped",
     bytes("\x03\x1a\x0c"),
     {interrupt_event, suspend_event, redraw_event}},
    {"NulDropped", bytes(std::string(1, '\0')), {}},
    {"CsiArrows", bytes("\x1b[A\x1b[B\x1b[C\x1b[D"), {0, 72, 0, 80, 0, 77, 0, 75}},
    {"Ss3Arrows", bytes("\x1bOA\x1bOB\x1bOC\x1bOD"), {0, 72, 0, 80, 0, 77, 0, 75}},
    {"CsiHomeEnd", bytes("\x1b[H\x1b[F\x1bOH\x1bOF"), {0, 71, 0, 79, 0, 71, 0, 79}},
    {"TildeHomeEnd", bytes("\x1b[1~\x1b[4~\x1b[7~\x1b[8~"), {0, 71, 0, 79, 0, 71, 0, 79}},
    {"TildePages", bytes("\x1b[5~\x1b[6~"), {0, 73, 0, 81}},
    {"TildeInsDel", bytes("\x1b[2~\x1b[3~"), {0, 82, 0, 83}},
    {"KeypadEnterApplicationMode", bytes("\x1bOM"), {13}},
    // The numeric keypad in application mode: its characters, in every field and menu.
    {"KeypadApplicationMode",
     bytes("\x1bOp\x1bOq\x1bOr\x1bOs\x1bOt\x1bOu\x1bOv\x1bOw\x1bOx\x1bOy\x1bOn\x1bOm\x1bOk\x1bOj"
           "\x1bOo"),
     {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '.', '-', '+', '*', '/'}},
    {"KeypadWithAModifierOrAlt",
     bytes("\x1bO5p\x1b\x1bOq\x1b\x1bOM"),
     {0, unknown, 0, unknown, 0, unknown}},
    // Ctrl, Shift and Alt with the arrows, Home, End and the pages: the key itself.
    {"ModifiedCursorKeysAreTheKeys",
     bytes("\x1b[1;5A\x1b[1;2D\x1b[1;3H\x1b[5;5~\x1b[6;2~"),
     {0, 72, 0, 75, 0, 71, 0, 73, 0, 81}},
    // Any other key with a modifier, or a sequence of no known key: one refused key each.
    {"ShiftF1", bytes("\x1b[1;2P"), {0, unknown}},
    {"CtrlF5", bytes("\x1b[15;5~"), {0, unknown}},
    {"ShiftDel", bytes("\x1b[3;2~"), {0, unknown}},
    {"UnknownCompleteSequences",
     bytes("\x1b[99~x\x1b[?1;2cy\x1b[97;3u"),
     {0, unknown, 'x', 0, unknown, 'y', 0, unknown}},
    {"ShiftTab", bytes("\x1b[Z"), {0, 15}},
    {"CutShortSequence", bytes("\x1b[12"), {0, unknown}},
    // Esc and a key within the escape delay (they arrive together) are Alt and the key.
    {"AltLetter", bytes("\x1by"), {0, unknown}},
    {"AltThenTyping", bytes("\x1bqab"), {0, unknown, 'a', 'b'}},
    {"AltBracket", bytes("\x1b["), {0, unknown}},
    // Alt with a control key too: Alt-Enter, Alt-Backspace, Alt-Esc, Ctrl-Alt-C, Ctrl-Alt-Z.
    {"AltControlKeys",
     bytes("\x1b\r\x1b\x7f\x1b\x1b\x1b\x03\x1b\x1a"),
     {0, unknown, 0, unknown, 0, unknown, 0, unknown, 0, unknown}},
    // Alt with a cursor key sent as Esc and the key's own sequence: the key.
    {"AltUpAsEscThenSequence", bytes("\x1b\x1b[A\x1b\x1bOP"), {0, 72, 0, unknown}},
    {"AltUpAsEscThenFunctionKey",
     bytes("\x1b") + key(KEY_UP) + bytes("\x1b") + key(KEY_F(1)),
     {0, 72, 0, unknown}},
    {"Ss3WithAModifier", bytes("\x1bO5A\x1bO2P\x1bO1;2P"), {0, 72, 0, unknown, 0, unknown}},
    {"LinuxConsoleFunctionKeys", bytes("\x1b[[A\x1b[[E"), {0, 59, 0, 63}},
    {"Utf8LettersBecomeCodePage437", bytes("\xC3\xA9\xC3\xA4\xC3\x87"), {0x82, 0x84, 0x80}},
    {"Mueller", bytes("M\xC3\xBCller"), {'M', 0x81, 'l', 'l', 'e', 'r'}},
    {"CharacterTheScreenCannotShow",
     bytes("\xE2\x82\xAC"
           "a"),
     {refused_event, 'a'}},
    // A byte of no character is dropped alone; nothing around it is lost.
    {"LoneLatin1ByteInPaste",
     bytes("a\xE9"
           "bc"),
     {'a', refused_event, 'b', 'c'}},
    {"InvalidBytes",
     bytes("\xFF\xFE"
           "a"),
     {refused_event, refused_event, 'a'}},
    {"BrokenOffSequence",
     bytes("\xC3"
           "a"),
     {refused_event, 'a'}},
    {"TwoLeadBytes", bytes("\xC3\xC3\xA9"), {refused_event, 0x82}},
    // Inside a bracketed paste control codes are keys, never an interrupt or a suspend.
    {"PasteWithControls",
     bytes("\x1b[200~a\x1a"
           "b\x03\x0c\x1bq\r\x1b[201~\x03"),
     {'a', 26, 'b', 3, 12, 27, 'q', 13, interrupt_event}},
};

TEST_P(KeyDecoding, Table) {
    KeyDecoder decoder({{{kUP5, 72}}, {}});
    EXPECT_EQ(decoder.decode(GetParam().input), GetParam().codes);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyDecoding, ::testing::ValuesIn(cases),
                         [](const auto& tp) { return std::string(tp.param.name); });

// Keys that curses reports by the terminfo name of their string: for xterm, ESC O w is ka1
// (KEY_A1), and in application mode it is the keypad's 7. The driver tells the decoder which
// codes stand for keypad strings; codes it does not name keep their meaning.
TEST(KeyDecodingOfTerminfoNames, KeypadKeysAreTheirCharacters) {
    constexpr int kpADD = KEY_MAX + 20;
    KeyDecoder decoder({{}, {{KEY_A1, '7'}, {KEY_B2, '5'}, {KEY_C3, '3'}, {kpADD, '+'}}});
    EXPECT_EQ(decoder.decode(key(KEY_A1) + key(KEY_B2) + key(KEY_C3) + key(kpADD)),
              (std::vector<int>{'7', '5', '3', '+'}));
    EXPECT_EQ(decoder.decode(bytes("\x1b") + key(KEY_A1)), (std::vector<int>{0, unknown}));
    EXPECT_EQ(decoder.decode(key(KEY_A3) + key(KEY_C1)), (std::vector<int>{0, 73, 0, 79}));
}

// What one read leaves unfinished, the next one finishes.
TEST(KeyDecodingAcrossReads, CharactersAndPasteMarkersSplitOverReads) {
    ASSERT_TRUE(std::setlocale(LC_CTYPE, "C.UTF-8"));
    KeyDecoder d;
    EXPECT_EQ(d.decode(bytes("M\xC3")), (std::vector<int>{'M'}));
    EXPECT_EQ(d.decode(bytes("\xBC")), (std::vector<int>{0x81}));
    EXPECT_EQ(d.decode(bytes("\x1b[200~x\x1a\x1b[2")), (std::vector<int>{'x', 26}));
    EXPECT_TRUE(d.in_paste());
    EXPECT_EQ(d.decode(bytes("01~\x1a")), (std::vector<int>{suspend_event}));
    EXPECT_FALSE(d.in_paste());
    std::setlocale(LC_CTYPE, "C");
}

// A terminal that sends Latin-1 to a program in the C locale: every byte above 127 is
// refused on its own, however many arrive.
TEST(KeyDecodingInTheCLocale, EveryByteAboveAsciiIsRefusedAlone) {
    ASSERT_TRUE(std::setlocale(LC_CTYPE, "C"));
    KeyDecoder d;
    std::string typed;
    for (int i = 0; i < 200; ++i) typed += "\xE9";
    typed += "ok";
    const std::vector<int> codes = d.decode(bytes(typed));
    ASSERT_EQ(codes.size(), 202u);
    EXPECT_EQ(codes[199], refused_event);
    EXPECT_EQ(codes[200], 'o');
    EXPECT_EQ(codes[201], 'k');
}

}  // namespace
}  // namespace tvx
