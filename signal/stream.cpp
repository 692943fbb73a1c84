#include "signal/stream.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace tvx::signal {

namespace {

// Inputs a channel block takes: small enough that the blocks in flight stay within a few
// megabytes, large enough that the inputs before each are a small share.
constexpr std::size_t block_inputs = std::size_t{1} << 16;
constexpr std::size_t channel_step = 16384;  // inputs the channel takes at a time

// Workers that run jobs in the order given. Where the system gives no thread, the caller
// runs each job itself.
class Workers {
  public:
    explicit Workers(unsigned threads) {
        for (unsigned i = 0; i < threads; ++i) {
            try {
                threads_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;
            }
        }
    }
    ~Workers() {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    void submit(std::function<void()> job) {
        if (threads_.empty()) {
            run(job);
            return;
        }
        {
            const std::lock_guard<std::mutex> hold(lock_);
            jobs_.push_back(std::move(job));
            ++pending_;
        }
        wake_.notify_one();
    }
    std::size_t pending() {
        const std::lock_guard<std::mutex> hold(lock_);
        return pending_;
    }
    // Until a job ends after the count of ended jobs was seen, or none is left.
    std::uint64_t wait_for_end(std::uint64_t seen) {
        std::unique_lock<std::mutex> hold(lock_);
        ended_.wait(hold, [&] { return finished_ != seen || pending_ == 0; });
        return finished_;
    }
    std::uint64_t finished() {
        const std::lock_guard<std::mutex> hold(lock_);
        return finished_;
    }
    void wait_all() {
        std::unique_lock<std::mutex> hold(lock_);
        ended_.wait(hold, [&] { return pending_ == 0; });
    }
    std::exception_ptr error() {
        const std::lock_guard<std::mutex> hold(lock_);
        return error_;
    }

  private:
    void run(const std::function<void()>& job) {
        try {
            job();
        } catch (...) {
            const std::lock_guard<std::mutex> hold(lock_);
            if (!error_) error_ = std::current_exception();
        }
    }
    void work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> hold(lock_);
                wake_.wait(hold, [&] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            if (!error()) run(job);  // after an error, the rest would be thrown away
            {
                const std::lock_guard<std::mutex> hold(lock_);
                --pending_;
                ++finished_;
            }
            ended_.notify_all();
        }
    }
    std::vector<std::thread> threads_;
    std::mutex lock_;
    std::condition_variable wake_, ended_;
    std::deque<std::function<void()>> jobs_;
    std::size_t pending_ = 0;
    std::uint64_t finished_ = 0;
    bool stopping_ = false;
    std::exception_ptr error_;
};

// A block of inputs and the channel's samples a worker made of it.
struct Block {
    std::uint64_t first;  // the input its channel starts at
    std::vector<Sample> in, out;
    std::size_t used = 0;         // of in
    std::uint64_t out_first = 0;  // the number of out's first
    std::atomic<bool> ready{false};
};

}  // namespace

void run_stream(SampleSource& source, std::vector<Sample> prefix, const ChannelPlan& plan,
                unsigned threads, const ChannelConsumer& consume,
                std::atomic<std::uint64_t>& done) {
    const auto span = static_cast<std::size_t>(plan.span());
    const std::size_t in_flight = static_cast<std::size_t>(threads) + 2;
    std::deque<std::unique_ptr<Block>> blocks;  // in the order read, not yet handed on
    // The blocks' buffers, used again: fresh memory costs a page fault every 4 kB.
    std::mutex spare_lock;
    std::vector<std::vector<Sample>> spare;
    Workers workers(threads > 1 ? threads - 1 : 1);
    Workers consumer(1);       // one thread: its jobs run one after the other, in order
    std::vector<Sample> lead;  // the last span inputs read
    std::uint64_t read = 0;    // inputs read
    std::size_t prefix_at = 0;
    bool ended = false;

    const auto read_block = [&] {
        auto b = std::make_unique<Block>();
        b->first = read - lead.size();
        {
            const std::lock_guard<std::mutex> hold(spare_lock);
            if (!spare.empty()) {
                b->in = std::move(spare.back());
                spare.pop_back();
            }
        }
        const std::size_t from = lead.size();
        if (b->in.size() < from + block_inputs) b->in.resize(from + block_inputs);
        std::copy(lead.begin(), lead.end(), b->in.begin());
        Sample* to = b->in.data() + from;
        std::size_t got = 0;
        while (got < block_inputs && prefix_at < prefix.size()) {
            const std::size_t n = std::min(block_inputs - got, prefix.size() - prefix_at);
            std::copy_n(prefix.data() + prefix_at, n, to + got);
            prefix_at += n;
            got += n;
        }
        if (prefix_at == prefix.size()) prefix = {};
        while (got < block_inputs) {
            const std::size_t n = source.read(to + got, block_inputs - got);
            if (n == 0) {
                ended = true;
                break;
            }
            got += n;
        }
        b->used = from + got;
        read += got;
        done += got;
        const std::size_t keep = std::min(span, b->used);
        lead.assign(b->in.data() + b->used - keep, b->in.data() + b->used);
        if (got == 0) return;
        Block* raw = b.get();
        blocks.push_back(std::move(b));
        workers.submit([raw, &plan, &spare, &spare_lock] {
            Channel channel(plan, raw->first);
            raw->out_first = channel.next_output();
            // In steps, so that the filters' buffers stay small.
            for (std::size_t at = 0; at < raw->used; at += channel_step)
                channel.push(raw->in.data() + at, std::min(channel_step, raw->used - at), raw->out);
            const std::lock_guard<std::mutex> hold(spare_lock);
            spare.push_back(std::move(raw->in));
            raw->ready.store(true, std::memory_order_release);
        });
    };
    // The blocks done, in order, to the consumer.
    const auto hand_on = [&] {
        while (!blocks.empty() && blocks.front()->ready.load(std::memory_order_acquire)) {
            std::shared_ptr<Block> b(std::move(blocks.front()));
            blocks.pop_front();
            consumer.submit([b, &consume] { consume(b->out, b->out_first); });
        }
    };
    try {
        while (!ended || !blocks.empty()) {
            if (workers.error() || consumer.error()) break;
            const bool waiting =
                !blocks.empty() && !blocks.front()->ready.load(std::memory_order_acquire);
            // The consumer's queue counts too, so that a slow consumer holds the reading.
            if (!ended && workers.pending() + consumer.pending() < in_flight)
                read_block();
            else if (waiting)
                workers.wait_for_end(workers.finished());
            else if (!ended)
                consumer.wait_for_end(consumer.finished());
            hand_on();
        }
    } catch (...) {
        workers.wait_all();
        consumer.wait_all();
        throw;
    }
    workers.wait_all();
    consumer.wait_all();
    if (const std::exception_ptr e = workers.error()) std::rethrow_exception(e);
    if (const std::exception_ptr e = consumer.error()) std::rethrow_exception(e);
}

}  // namespace tvx::signal
