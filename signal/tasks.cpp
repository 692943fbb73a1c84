#include "signal/tasks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "signal/cpus.h"

namespace tvx::signal {

namespace {

constexpr unsigned most_threads = 16;
constexpr auto progress_every = std::chrono::milliseconds(250);
thread_local bool in_line = false;

}  // namespace

PartsInLine::PartsInLine() : before_(in_line) {
    in_line = true;
}

PartsInLine::~PartsInLine() {
    in_line = before_;
}

void run_tasks(const std::vector<std::function<void()>>& tasks, unsigned threads,
               const std::function<void()>& report) {
    std::vector<std::exception_ptr> errors(tasks.size());
    std::vector<char> again(tasks.size(), 0);
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    std::condition_variable finished;
    unsigned running = 0;
    std::vector<std::thread> workers;
    const auto work = [&] {
        for (std::size_t i; (i = next++) < tasks.size();) {
            try {
                tasks[i]();
            } catch (const std::bad_alloc&) {
                again[i] = threads > 1;
                if (!again[i]) errors[i] = std::current_exception();
            } catch (...) {
                errors[i] = std::current_exception();
                next = tasks.size();  // the rest would only be thrown away
            }
        }
        const std::lock_guard<std::mutex> hold(lock);
        --running;
        finished.notify_one();
    };
    const auto wanted = static_cast<unsigned>(std::min<std::size_t>(threads, tasks.size()));
    {
        // A thread the system will not give (a limit on processes or on memory) leaves
        // the work to those it gave, or to this one.
        const std::lock_guard<std::mutex> hold(lock);
        for (unsigned i = 0; i < wanted; ++i) {
            try {
                workers.emplace_back(work);
            } catch (const std::system_error&) {
                break;
            }
            ++running;
        }
    }
    if (workers.empty()) {
        ++running;
        work();
    }
    {
        std::unique_lock<std::mutex> hold(lock);
        while (!finished.wait_for(hold, progress_every, [&] { return running == 0; })) {
            hold.unlock();
            report();
            hold.lock();
        }
    }
    for (std::thread& t : workers) t.join();
    for (std::size_t i = 0; i < tasks.size(); ++i)
        if (again[i] && !errors[i]) tasks[i]();
    report();
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
}

void run_parts(std::size_t count, const std::function<void(std::size_t)>& job) {
    const unsigned threads = threads_to_use(0);
    if (in_line || threads == 1 || count <= 1) {
        for (std::size_t i = 0; i < count; ++i) job(i);
        return;
    }
    std::vector<std::function<void()>> tasks;
    tasks.reserve(count);
    for (std::size_t i = 0; i < count; ++i) tasks.push_back([&job, i] { job(i); });
    run_tasks(tasks, threads, [] {});
}

unsigned threads_to_use(unsigned asked) {
    return asked ? asked : std::min(most_threads, usable_cpus());
}

}  // namespace tvx::signal
