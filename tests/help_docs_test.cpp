// The five help documents as the pager will draw them.
#include "app/help/help_docs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tvx::test {
namespace {

struct Doc {
    const char* name;
    const help_page* pages;
    const char* title;
    bool page_one_ends_blank;
};

const Doc docs[] = {
    {"am_info", am_info, "AM -- Amplitude Modulation:", false},
    {"am_env", am_env, "AM MODULATION WITH AN ENVELOPE PATTERN:", false},
    {"am_trap", am_trap, "AM MODULATION WITH A TRAPEZOIDAL PATTERN:", false},
    {"am_sb_e", am_sb_e, "AM MODULATION WITH VOLTAGE(E)/FIELD SIDEBAND DATA:", true},
    {"am_sb_db", am_sb_db, "AM MODULATION WITH dBm/dBc SIDEBAND DATA:", true},
};

std::string line(const Doc& d, int page, int n) {
    return d.pages[page][n - 1];
}

TEST(HelpDocs, EveryLineIsEightyPrintableCharactersWithTitleAndEndMark) {
    for (const Doc& d : docs) {
        for (int p = 0; p < 2; ++p)
            for (int l = 0; l < 24; ++l) {
                const char* text = d.pages[p][l];
                ASSERT_EQ(std::strlen(text), 80u)
                    << d.name << " page " << p + 1 << " line " << l + 1;
                for (int c = 0; c < 80; ++c)
                    ASSERT_TRUE(text[c] >= 32 && text[c] <= 126)
                        << d.name << " " << p + 1 << ":" << l + 1;
            }
        const std::string title = line(d, 0, 1);
        EXPECT_EQ(title.rfind(d.title, 0), 0u) << d.name;
        EXPECT_EQ(title.substr(std::strlen(d.title), 68 - std::strlen(d.title)),
                  std::string(68 - std::strlen(d.title), ' '));
        EXPECT_EQ(title.substr(68, 12), "TVX WORKSHOP") << d.name;
        const std::string end = line(d, 1, 24);
        EXPECT_EQ(end.substr(0, 76), std::string(72, ' ') + "### ") << d.name;
        EXPECT_EQ(end.substr(76).find(' '), std::string::npos) << d.name;
        if (d.page_one_ends_blank) {
            EXPECT_EQ(line(d, 0, 24), std::string(80, ' ')) << d.name;
        }
        EXPECT_EQ(line(d, 0, 24).find("###"), std::string::npos) << d.name;
    }
}

TEST(HelpDocs, FormulaBlocksStandAtTheirColumns) {
    for (const help_page* doc : {am_env, am_trap}) {
        EXPECT_EQ(std::string(doc[0][13]).substr(37, 15), "E-MAX  -  E-CAR");
        EXPECT_EQ(std::string(doc[0][14]).substr(0, 60),
                  "POSITIVE MODULATION % (upward)   =  -----------------  x 100");
        EXPECT_EQ(std::string(doc[0][15]).substr(42, 5), "E-CAR");
        EXPECT_EQ(std::string(doc[0][17]).substr(37, 15), "E-CAR  -  E-MIN");
        EXPECT_EQ(std::string(doc[0][18]).substr(0, 60),
                  "NEGATIVE MODULATION % (downward) =  -----------------  x 100");
        EXPECT_EQ(std::string(doc[0][11]).rfind("UNMODULATED CARRIER AMPLITUDE."), 0u);
        EXPECT_EQ(std::string(doc[1][8]).substr(0, 66),
                  "SELECT: Envelope <D>ata then SELECT: <E>-MAX or E-<C>AR or E-<M>IN");
        EXPECT_EQ(std::string(doc[1][9]).substr(37, 32), "to ENTER an envelope data value.");
    }
    EXPECT_EQ(std::string(am_sb_e[0][14]).substr(46, 5), "E-LSB");
    EXPECT_EQ(std::string(am_sb_e[0][15]).substr(0, 63),
              "LOWER SIDEBAND MODULATION %  (lsb)  =  -----------------  x 100");
    EXPECT_EQ(std::string(am_sb_e[0][19]).substr(0, 63),
              "UPPER SIDEBAND MODULATION %  (usb)  =  -----------------  x 100");
    EXPECT_EQ(std::string(am_sb_e[0][20]).substr(46, 5), "E-CAR");
    EXPECT_EQ(std::string(am_sb_db[0][15]).substr(0, 74),
              "LOWER SIDEBAND MODULATION %  (lsb)  =  10 ( -(dBcar - dBlsb) / 20 )  x 100");
    EXPECT_EQ(std::string(am_sb_db[1][10]).substr(37, 41),
              "Program accepts values between 0 and -100");
    for (const help_page* doc : {am_sb_e, am_sb_db})
        EXPECT_EQ(std::string(doc[0][13]).rfind("PEAK CARRIER AMPLITUDE."), 0u);
}

}  // namespace
}  // namespace tvx::test
