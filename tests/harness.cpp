#include "tests/harness.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/record.h"
#include "app/tovrix.h"
#include "toolkit/helpers.h"

namespace tvx::test {

Harness::Harness() {
    reset_record();
    reset_saved_scrn();
}

std::string Harness::screen_text() const {
    std::string s;
    for (int y = 1; y <= Screen::rows; ++y) s += row(y) + "\n";
    return s;
}

bool Harness::run_program() {
    return run([] { tovrix_main(); });
}

void expect_golden(const Harness& h, const std::string& name) {
    expect_golden(h.screen_text(), name);
}

void expect_golden(const std::string& actual, const std::string& name) {
    const std::string path = std::string(TOVRIX_GOLDEN_DIR) + "/" + name + ".txt";
    if (const char* update = std::getenv("TOVRIX_UPDATE_GOLDEN"); update && *update == '1') {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing golden file " << path;
    std::stringstream expected;
    expected << in.rdbuf();
    std::istringstream want(expected.str());
    std::istringstream got(actual);
    std::string w;
    std::string g;
    for (int y = 1; y <= Screen::rows; ++y) {
        std::getline(want, w);
        std::getline(got, g);
        EXPECT_EQ(w, g) << "row " << y << " of " << name;
    }
}

}  // namespace tvx::test
