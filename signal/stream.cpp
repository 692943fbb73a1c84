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
    // on_error: called once, on the thread of the job that failed first.
    explicit Workers(unsigned threads, std::function<void()> on_error = {})
        : on_error_(std::move(on_error)) {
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
            bool first = false;
            {
                const std::lock_guard<std::mutex> hold(lock_);
                first = !error_;
                if (first) error_ = std::current_exception();
            }
            if (first && on_error_) on_error_();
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
    std::function<void()> on_error_;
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

// The consumer of the channel's samples, on a thread of its own, may hand work on to the
// workers; at_end, on the consumer's thread after the last samples, may too.
using Consumer =
    std::function<void(const std::vector<Sample>& samples, std::uint64_t first, Workers& workers)>;

// One thread: everything runs on the caller's.
void stream(SampleSource& source, std::vector<Sample> prefix, const ChannelPlan& plan,
            unsigned threads, const Consumer& consume, const std::function<void(Workers&)>& at_end,
            const std::function<void()>& on_error, std::atomic<std::uint64_t>& done) {
    const auto span = static_cast<std::size_t>(plan.span());
    const std::size_t in_flight = static_cast<std::size_t>(threads) + 2;
    std::deque<std::unique_ptr<Block>> blocks;  // in the order read, not yet handed on
    // The blocks' buffers, used again: fresh memory costs a page fault every 4 kB.
    std::mutex spare_lock;
    std::vector<std::vector<Sample>> spare;
    Workers workers(threads > 1 ? threads - 1 : 0, on_error);
    // One thread: its jobs run one after the other, in order.
    Workers consumer(threads > 1 ? 1 : 0, on_error);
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
            consumer.submit([b, &consume, &workers] { consume(b->out, b->out_first, workers); });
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
        if (!workers.error() && !consumer.error())
            consumer.submit([&at_end, &workers] { at_end(workers); });
    } catch (...) {
        // The consumer first: it may hand work on to the workers.
        consumer.wait_all();
        workers.wait_all();
        throw;
    }
    consumer.wait_all();
    workers.wait_all();
    if (const std::exception_ptr e = workers.error()) std::rethrow_exception(e);
    if (const std::exception_ptr e = consumer.error()) std::rethrow_exception(e);
}

// Cuts the channel's samples, as they come in order, into pieces, and hands each on to the
// workers once all it needs has come; what they found goes on in the pieces' order.
class Cutter {
  public:
    Cutter(const StreamPieces& pieces, unsigned threads)
        : pieces_(pieces), most_waiting_(static_cast<std::size_t>(threads) + 2) {}

    void take(const std::vector<Sample>& out, std::uint64_t first, Workers& workers) {
        if (!started_) kept_first_ = first;
        started_ = true;
        kept_.insert(kept_.end(), out.begin(), out.end());
        count_held();
        for (;;) {
            const std::uint64_t b = next_ * pieces_.owned, e = b + pieces_.owned;
            const auto [from, until] = pieces_.needs(b, e);
            if (until > kept_first_ + kept_.size()) return;
            hand_on(b, e, from, until, false, workers);
            // What the next piece needs begins no later than what this one needed.
            const std::uint64_t keep =
                std::max(kept_first_, pieces_.needs(e, e + pieces_.owned).first);
            kept_.erase(kept_.begin(),
                        kept_.begin() + static_cast<std::ptrdiff_t>(keep - kept_first_));
            kept_first_ = keep;
        }
    }
    // The stream ended: the pieces left, the last owning all from its first on.
    void finish(Workers& workers) {
        const std::uint64_t total = kept_first_ + kept_.size();
        for (std::uint64_t b; (b = next_ * pieces_.owned) < total;) {
            const std::uint64_t e = total - b > pieces_.owned ? b + pieces_.owned : UINT64_MAX;
            const auto [from, until] = pieces_.needs(b, e);
            hand_on(b, e, from, std::min(until, total), true, workers);
        }
    }
    void failed() {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            failed_ = true;
        }
        taken_.notify_all();
    }

  private:
    void hand_on(std::uint64_t b, std::uint64_t e, std::uint64_t from, std::uint64_t until,
                 bool at_end, Workers& workers) {
        const std::size_t index = next_++;
        {
            // Pieces measured wait for those before them: as many as are in flight.
            std::unique_lock<std::mutex> hold(lock_);
            taken_.wait(hold, [&] { return failed_ || index - taken_count_ < most_waiting_; });
            if (failed_) return;
        }
        auto samples = std::make_shared<std::vector<Sample>>(
            kept_.begin() + static_cast<std::ptrdiff_t>(from - kept_first_),
            kept_.begin() + static_cast<std::ptrdiff_t>(until - kept_first_));
        const std::uint64_t bytes = samples->capacity() * sizeof(Sample);
        in_flight_ += bytes;
        count_held();
        workers.submit([this, index, b, e, from, at_end, samples, bytes] {
            pieces_.measure(index, b, e, *samples, from, at_end);
            samples->clear();
            samples->shrink_to_fit();
            in_flight_ -= bytes;
            const std::lock_guard<std::mutex> hold(lock_);
            measured_.push_back(index);
            for (auto it = std::ranges::find(measured_, taken_count_); it != measured_.end();
                 it = std::ranges::find(measured_, taken_count_)) {
                measured_.erase(it);
                pieces_.take(taken_count_);
                ++taken_count_;
            }
            taken_.notify_all();
        });
    }

    void count_held() {
        if (pieces_.most_bytes)
            *pieces_.most_bytes =
                std::max(*pieces_.most_bytes, kept_.capacity() * sizeof(Sample) + in_flight_);
    }

    const StreamPieces& pieces_;
    const std::size_t most_waiting_;
    std::atomic<std::uint64_t> in_flight_{0};  // bytes of the pieces' samples handed on
    std::vector<Sample> kept_;                 // the channel's samples from kept_first_ on
    std::uint64_t kept_first_ = 0;
    bool started_ = false;
    std::size_t next_ = 0;  // the next piece to hand on
    std::mutex lock_;
    std::condition_variable taken_;
    std::vector<std::size_t> measured_;  // measured, waiting for one before them
    std::size_t taken_count_ = 0;
    bool failed_ = false;
};

}  // namespace

std::uint64_t pipe_piece_outputs(std::uint64_t inputs, std::uint64_t factor, std::uint64_t whole) {
    // 1 MB: a file's piece has this many from a channel taking 32 inputs to a sample on.
    constexpr std::uint64_t most = std::uint64_t{1} << 17;
    const std::uint64_t wanted = std::min(most, inputs / std::max<std::uint64_t>(1, factor));
    return std::max<std::uint64_t>(1, (wanted + whole - 1) / whole) * whole;
}

void run_stream(SampleSource& source, std::vector<Sample> prefix, const ChannelPlan& plan,
                unsigned threads, const ChannelConsumer& consume,
                std::atomic<std::uint64_t>& done) {
    stream(
        source, std::move(prefix), plan, threads,
        [&consume](const std::vector<Sample>& out, std::uint64_t first, Workers&) {
            consume(out, first);
        },
        [](Workers&) {}, {}, done);
}

void run_stream(SampleSource& source, std::vector<Sample> prefix, const ChannelPlan& plan,
                unsigned threads, const StreamPieces& pieces, std::atomic<std::uint64_t>& done) {
    Cutter cutter(pieces, threads);
    stream(
        source, std::move(prefix), plan, threads,
        [&cutter](const std::vector<Sample>& out, std::uint64_t first, Workers& workers) {
            cutter.take(out, first, workers);
        },
        [&cutter](Workers& workers) { cutter.finish(workers); }, [&cutter] { cutter.failed(); },
        done);
}

}  // namespace tvx::signal
