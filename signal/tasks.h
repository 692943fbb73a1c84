// Work split into tasks, each on a thread of its own, with word of the progress now and
// then from the thread that waits for them.
#pragma once

#include <functional>
#include <vector>

namespace tvx::signal {

// Runs the tasks on threads of their own, and calls report now and then meanwhile from
// this thread, which sleeps in between. A task that found no memory while the others held
// theirs runs again alone at the end (each task starts afresh); the first task's error, in
// their order, goes on.
void run_tasks(const std::vector<std::function<void()>>& tasks, unsigned threads,
               const std::function<void()>& report);

// job(0), job(1), ... job(count - 1), spread over the CPUs this process may use; returns
// once all have run. For work of the same kind cut into parts that do not touch each
// other, each part's result then the same as one pass over them gives.
void run_parts(std::size_t count, const std::function<void(std::size_t)>& job);

// While one lives, run_parts on its thread runs the parts one after another, in their order:
// for work that is itself one of many running side by side (a scan's stations), where
// threads of its own would only wait for the cores the others hold.
class PartsInLine {
  public:
    PartsInLine();
    ~PartsInLine();
    PartsInLine(const PartsInLine&) = delete;
    PartsInLine& operator=(const PartsInLine&) = delete;

  private:
    bool before_;
};

// As many threads as help on the CPUs this process may use, within a bound.
unsigned threads_to_use(unsigned asked);

}  // namespace tvx::signal
