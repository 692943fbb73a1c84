#include "signal/tasks.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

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

namespace {

// The parts of one run_parts call, on the stack of its caller.
struct Batch {
    const std::function<void(std::size_t)>* job = nullptr;
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};  // the next part to claim
    unsigned busy = 0;                 // pool threads on it, under the pool's lock
    std::vector<std::exception_ptr> errors;
    std::vector<char> again;  // ran short of memory beside the others: again, alone
};

// Claims the parts left one at a time and runs them.
void work_on(Batch& b) {
    for (std::size_t i; (i = b.next++) < b.count;) {
        try {
            (*b.job)(i);
        } catch (const std::bad_alloc&) {
            b.again[i] = 1;
        } catch (...) {
            b.errors[i] = std::current_exception();
            b.next = b.count;  // the rest would only be thrown away
        }
    }
}

// Threads kept waiting for parts, so that a call costs a wake-up, not a thread's start:
// where the machine is busy, a new thread may wait milliseconds for a core. The caller
// claims parts too, so it never waits for a thread that has not come yet, only for the
// parts under way, and a part may itself run parts. Made once, as first wanted, and left
// to the process's end.
class Pool {
  public:
    explicit Pool(unsigned threads) {
        // Stacks of their own size: the parts keep their data on the heap, and threads
        // that stay for the process's life should not hold 8 MB of address space each
        // where a limit on it leaves the measurement's own threads too little.
        pthread_attr_t small{};
        pthread_attr_init(&small);
        pthread_attr_setstacksize(&small, std::size_t{2} << 20);
        for (unsigned i = 0; i < threads; ++i) {
            pthread_t thread{};
            const auto serve = [](void* pool) -> void* {
                static_cast<Pool*>(pool)->serve();
                return nullptr;
            };
            // A thread the system will not give: the caller does its share.
            if (pthread_create(&thread, &small, serve, this) != 0) break;
            pthread_detach(thread);
            ++threads_;
        }
        pthread_attr_destroy(&small);
    }
    void run(Batch& b) {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            batches_.push_back(&b);
        }
        // As many as there are parts besides the caller's first.
        for (std::size_t i = 1; i < b.count && i <= threads_; ++i) wake_.notify_one();
        work_on(b);
        std::unique_lock<std::mutex> hold(lock_);
        batches_.erase(std::find(batches_.begin(), batches_.end(), &b));
        ended_.wait(hold, [&] { return b.busy == 0; });
    }

  private:
    Batch* open_batch() {
        for (Batch* b : batches_)
            if (b->next < b->count) return b;
        return nullptr;
    }
    void serve() {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            // The batch the wait found, not a second look: between the two the caller (which
            // claims parts without the lock) may have taken its last part.
            Batch* found = nullptr;
            wake_.wait(hold, [&] { return (found = open_batch()) != nullptr; });
            Batch& b = *found;
            ++b.busy;
            hold.unlock();
            work_on(b);
            hold.lock();
            --b.busy;
            ended_.notify_all();
        }
    }
    std::size_t threads_ = 0;
    std::mutex lock_;
    std::condition_variable wake_, ended_;
    std::vector<Batch*> batches_;  // those with parts maybe unclaimed
};

}  // namespace

void run_parts(std::size_t count, const std::function<void(std::size_t)>& job) {
    const unsigned threads = threads_to_use(0);
    if (in_line || threads == 1 || count <= 1) {
        for (std::size_t i = 0; i < count; ++i) job(i);
        return;
    }
    static Pool* const pool = new Pool(threads - 1);  // never ended: its threads wait
    Batch b;
    b.job = &job;
    b.count = count;
    b.errors.resize(count);
    b.again.resize(count);
    pool->run(b);
    for (std::size_t i = 0; i < count; ++i)
        if (b.again[i] && !b.errors[i]) job(i);
    for (const std::exception_ptr& e : b.errors)
        if (e) std::rethrow_exception(e);
}

unsigned threads_to_use(unsigned asked) {
    return asked ? asked : std::min(most_threads, usable_cpus());
}

}  // namespace tvx::signal
