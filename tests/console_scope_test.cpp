// The current console is set for a scope: however the scope is left, the console before
// it is current again, and a destroyed console is never left behind.
#include <gtest/gtest.h>

#include <stdexcept>

#include "console/console.h"
#include "console/scripted.h"

namespace tvx::test {
namespace {

TEST(ConsoleScope, AnExceptionPutsTheConsoleBeforeBack) {
    ScriptedDriver outer_driver;
    Console outer(outer_driver);
    {
        ConsoleScope outer_scope(outer);
        try {
            ScriptedDriver driver;
            Console inner(driver);
            ConsoleScope scope(inner);
            EXPECT_EQ(&current_console(), &inner);
            throw std::runtime_error("left by an exception");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(&current_console(), &outer);
    }
    EXPECT_THROW(current_console(), std::logic_error);
}

}  // namespace
}  // namespace tvx::test
