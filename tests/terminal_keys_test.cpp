// Terminal input to PC key codes.
#include "console/terminal_keys.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tvx {
namespace {

std::vector<TermInput> chars(const std::string& s) {
    std::vector<TermInput> in;
    for (unsigned char c : s) in.push_back({false, c});
    return in;
}

std::vector<TermInput> key(int k) {
    return {{true, k}};
}

struct Case {
    const char* name;
    std::vector<TermInput> input;
    std::vector<int> codes;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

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
    {"UnknownFunctionKeyDropped", key(KEY_MOUSE), {}},
    {"CR", chars("\r"), {13}},
    {"LF", chars("\n"), {13}},
    {"DEL", chars("\x7f"), {8}},
    {"CtrlH", chars("\b"), {8}},
    {"LoneEsc", chars("\x1b"), {27}},
    {"Printable", chars("aZ5."), {'a', 'Z', '5', '.'}},
    {"ControlCodesPass", chars("\t\x13"), {9, 19}},
    {"NulDropped", {{false, 0}}, {}},
    {"CsiArrows", chars("\x1b[A\x1b[B\x1b[C\x1b[D"), {0, 72, 0, 80, 0, 77, 0, 75}},
    {"Ss3Arrows", chars("\x1bOA\x1bOB\x1bOC\x1bOD"), {0, 72, 0, 80, 0, 77, 0, 75}},
    {"CsiHomeEnd", chars("\x1b[H\x1b[F\x1bOH\x1bOF"), {0, 71, 0, 79, 0, 71, 0, 79}},
    {"TildeHomeEnd", chars("\x1b[1~\x1b[4~\x1b[7~\x1b[8~"), {0, 71, 0, 79, 0, 71, 0, 79}},
    {"TildePages", chars("\x1b[5~\x1b[6~"), {0, 73, 0, 81}},
    {"TildeInsDel", chars("\x1b[2~\x1b[3~"), {0, 82, 0, 83}},
    {"ModifiedArrowIsTheArrow", chars("\x1b[1;5A"), {0, 72}},
    {"UnknownCompleteSequenceDropped", chars("\x1b[99~x\x1b[200~y\x1b[Z"), {'x', 'y'}},
    {"CutShortSequenceDropped", chars("\x1b[12"), {}},
    {"EscThenLetterIsTwoKeys", chars("\x1bq"), {27, 'q'}},
    {"Utf8LettersBecomeCodePage437",
     {{false, 0xE9}, {false, 0xE4}, {false, 0xC7}},
     {0x82, 0x84, 0x80}},
    {"UnicodeWithoutAPcGlyphDropped", {{false, 0x20AC}, {false, 'a'}}, {'a'}},
};

class KeyDecoding : public ::testing::TestWithParam<Case> {};

TEST_P(KeyDecoding, Table) {
    EXPECT_EQ(decode_keys(GetParam().input), GetParam().codes);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyDecoding, ::testing::ValuesIn(cases),
                         [](const auto& tp) { return std::string(tp.param.name); });

}  // namespace
}  // namespace tvx
