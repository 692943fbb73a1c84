// Fixed-length line input: keys in, field and echo out.
#include "toolkit/get_kybrd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace tvx::test {
namespace {

struct Case {
    const char* name;
    int len;
    // Each inner list is one key press with all the codes it delivers: a plain key has one, an
    // arrow has a 0 followed by its scan code.
    std::vector<std::vector<int>> presses;
    std::string field;  // buf[0..len-1]
    std::string echo;   // row 1 from column 1, as long as the field
    int bells;
    // One past the last echoed character, since the test starts at column 1. After Esc it stays
    // behind the echo, although the field is blank.
    int cursor_x;
};

// GoogleTest picks this up by its name and signature, so a failure shows the case name instead of
// a dump of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// The cast keeps codes above 127 positive where char is signed; 0x81 must arrive as 129.
std::vector<std::vector<int>> chars(const std::string& s) {
    std::vector<std::vector<int>> p;
    for (const char c : s) p.push_back({static_cast<unsigned char>(c)});
    return p;
}

std::vector<std::vector<int>> operator+(std::vector<std::vector<int>> a,
                                        const std::vector<std::vector<int>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<std::vector<int>> ent = {{enter}};
const std::vector<std::vector<int>> left_arrow = {{0, 75}};

// A full field still obeys Backspace and Enter but rings for other keys. An arrow rings twice
// there because its two codes are refused one by one, while a field with room drops both silently.
// In the strings, a hex escape swallows hex digits that follow it, so watch the next letter when
// adding a case.
const Case cases[] = {
    {"EnterFirst", 10, ent, std::string(10, ' '), std::string(10, ' '), 0, 1},
    {"EscEmptiesButLeavesTheEcho", 10, chars("12") + std::vector<std::vector<int>>{{esc}},
     std::string(10, ' '), "12        ", 0, 3},
    {"OneMoreThanFullRings", 3, chars("abcd") + ent, "abc", "abc", 1, 4},
    {"BackspaceInFullFieldThenRetype", 3, chars("abc") + chars("\bx") + ent, "abx", "abx", 0, 4},
    {"BackspaceAtStartDoesNothing", 10, chars("\b") + ent, std::string(10, ' '),
     std::string(10, ' '), 0, 1},
    {"ArrowInFieldNotFullIsDropped", 10, left_arrow + chars("a") + ent, "a         ", "a         ",
     0, 2},
    {"ArrowInFullFieldRingsTwice", 1, chars("a") + left_arrow + ent, "a", "a", 2, 2},
    {"TabDroppedSilentlyWhenNotFull", 10, chars("\ta") + ent, "a         ", "a         ", 0, 2},
    {"TabRingsInFullField", 1, chars("a\t") + ent, "a", "a", 1, 2},
    // Letters and signs of the screen's code page, such as the u of "Müller".
    {"CodePageCharactersAccepted", 10, chars("M\x81ller") + ent, "M\x81ller    ", "M\x81ller    ",
     0, 7},
    {"HighCodeRingsInFullField", 1, chars("a\xC8") + ent, "a", "a", 1, 2},
    {"DelIsAccepted", 10, std::vector<std::vector<int>>{{127}} + ent, "\x7f         ",
     "\x7f         ", 0, 2},
    {"LeadingSpaceKept", 10, chars(" 5") + ent, " 5        ", " 5        ", 0, 3},
    {"TypicalValue", 10, chars("1.8") + ent, "1.8       ", "1.8       ", 0, 4},
    {"EnterInFullField", 2, chars("12") + ent, "12", "12", 0, 3},
};

class GetKybrd : public ::testing::TestWithParam<Case> {};

TEST_P(GetKybrd, FieldEchoAndBell) {
    const Case& c = GetParam();
    Harness h;
    clrscr();
    gotoxy(1, 1);
    for (const auto& p : c.presses) h.driver.press(p);
    char buf[32];
    // The filler shows that get_kybrd itself writes the padding blanks and the terminator, and
    // reveals a write past them. The buffer must stay longer than the largest len plus two.
    std::memset(buf, 'Z', sizeof buf);
    ASSERT_TRUE(h.run([&] { get_kybrd(buf, c.len); }));
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(c.len)), c.field);
    EXPECT_EQ(buf[c.len], '\0');
    EXPECT_EQ(buf[c.len + 1], 'Z');  // nothing beyond the terminator is touched
    EXPECT_EQ(h.text(1, 1, c.len), c.echo);
    EXPECT_EQ(h.driver.bells(), c.bells);
    EXPECT_EQ(wherex(), c.cursor_x);
    // Every scripted press was consumed, so the input did not end before its final Enter or Esc.
    EXPECT_EQ(h.driver.pending(), 0u);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, GetKybrd, ::testing::ValuesIn(cases),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST(GetKybrdWaiting, WaitsForEachKeyWithoutPolling) {
    Harness h;
    h.type("12.5\r");
    // Ten characters and the terminator.
    char buf[11];
    ASSERT_TRUE(h.run([&] { get_kybrd(buf, 10); }));
    EXPECT_EQ(h.driver.polls(), 0);  // no kbhit loop: each key is one blocking wait
    // Four characters and Enter make five waits.
    EXPECT_EQ(h.driver.waits(), 5);
}

}  // namespace
}  // namespace tvx::test
