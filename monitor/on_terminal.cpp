#include "monitor/on_terminal.h"

#include <clocale>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/terminal.h"
#include "monitor/monitor_screen.h"
#include "monitor/stream_feed.h"
#include "signal/monitor_channel.h"

namespace tvx::monitor {

int run_on_terminal(signal::SampleSource& source, const signal::MonitorSettings& settings,
                    double hold_s, const std::string& shown_name, SliceTap tap, ArrivalsView view,
                    LampLimits limits, DamageTap damage, ReadTap reads) {
    const signal::MonitorPlan plan = signal::plan_monitor(source.info(), settings);
    bool saw_carrier = false;
    std::vector<std::string> notes = plan.notes;
    Summary summary;
    // Characters follow the user's locale, as on the other screens; numbers keep their point.
    std::setlocale(LC_CTYPE, "");
    std::unique_ptr<TerminalDriver> terminal;
    try {
        terminal = std::make_unique<TerminalDriver>(TerminalDriver::Keyboard::controlling_terminal,
                                                    TerminalDriver::Rows::fit_24);
    } catch (const TerminalError& e) {
        throw TerminalError(std::string(e.what()) + " (--lines prints lines instead)");
    }
    {
        TerminalDriver& driver = *terminal;
        driver.take_interrupts();
        Console console(driver);
        ConsoleScope scope(console);
        StreamFeed feed(source, settings, plan.bandwidth, std::move(tap), std::move(view),
                        std::move(damage), std::move(reads));
        summary = monitor_screen(
            feed, {shown_name, source.info().format, source.info().rate, hold_s, limits});
        saw_carrier = feed.saw_carrier();
        for (const std::string& n : feed.notes()) notes.push_back(n);
        driver.show(console.screen());
    }
    terminal.reset();  // the terminal given back before anything is written to it
    std::printf("%s\n", summary_line(summary).c_str());
    std::fflush(stdout);
    for (const std::string& n : notes)
        std::fprintf(stderr, "tovrix: %s: %s\n", shown_name.c_str(), n.c_str());
    return saw_carrier ? 0 : 1;
}

}  // namespace tvx::monitor
