// bench-round-client: hand-held devices doing the order round against a running service, as
// fast as they can: occupy a table, place one line, place five lines, free the table. Device
// n uses table n and an address of its own (127.0.1.n), as on the restaurant's network, where
// the service takes the addresses in turn. Prints rounds per second and the latency of requests
// and rounds.
// Usage: bench-round-client PORT DEVICES SECONDS [DISH]
#include "httpclient.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Sorts the caller's vector in place, then takes the element at p times the size, cut to a whole
// index. Ten samples with p 0.5 give index 5, the sixth smallest; p 0.99 gives 9.9, so index 9,
// the largest.
double percentile(std::vector<double>& v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PORT DEVICES SECONDS [DISH]\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int devices = std::atoi(argv[2]);
    const double seconds = std::atof(argv[3]);
    const std::string dish = argc > 4 ? argv[4] : "1";

    // Shared by the device threads: one bad answer makes every device stop before its next round.
    std::atomic<bool> failed{false};
    // One inner vector per device, all created before the first thread starts. A thread appends
    // only to its own, so no lock is needed as long as the outer vectors are not resized.
    std::vector<std::vector<double>> requestMs(static_cast<std::size_t>(devices));
    std::vector<std::vector<double>> roundMs(static_cast<std::size_t>(devices));
    const Clock::time_point end =
        Clock::now() + std::chrono::microseconds(std::int64_t(seconds * 1e6));
    std::vector<std::thread> threads;
    // d is captured by value because the loop changes it while the threads run; what is captured
    // by reference outlives them, since main joins them before it returns.
    for (int d = 0; d < devices; ++d)
        threads.emplace_back([&, d] {
            velmora::test::http::Client c("127.0.0.1", port);
            c.set_interface("127.0." + std::to_string(1 + d / 254) + "." +
                            std::to_string(1 + d % 254));
            c.set_keep_alive(true);
            c.set_tcp_nodelay(true);
            const std::string table = std::to_string(d + 1);
            // The dish argument goes into the JSON without quotes, so it must itself be a JSON
            // value such as a number.
            std::string line =
                "{\"table\":" + table + ",\"kerdzi_n\":" + dish + ",\"raodenoba\":1}";
            std::string five = "[" + line;
            for (int i = 0; i < 4; ++i)
                five += "," + line;
            five += "]";
            const std::string occupy = "{\"table\":" + table + ",\"busy\":1,\"oficiant\":\"w\"}";
            const std::string release = "{\"table\":" + table + ",\"busy\":0,\"oficiant\":\"w\"}";
            const std::string one = "[" + line + "]";
            auto timed = [&](auto request) {
                const Clock::time_point t = Clock::now();
                velmora::test::http::Result r = request();
                // A request without any response has no status to read, so that is tested first.
                // The time is recorded for failed requests too.
                if (!r || r->status != 200)
                    failed = true;
                requestMs[std::size_t(d)].push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - t).count());
            };
            // The deadline and the failure flag are looked at only between rounds: a round once
            // begun sends all four requests, the release included, and is counted.
            while (Clock::now() < end && !failed) {
                const Clock::time_point t = Clock::now();
                timed([&] { return c.Put("/busytable", occupy, "application/json"); });
                timed([&] { return c.Post("/shekveta", one, "application/json"); });
                timed([&] { return c.Post("/shekveta", five, "application/json"); });
                timed([&] { return c.Put("/busytable", release, "application/json"); });
                roundMs[std::size_t(d)].push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - t).count());
            }
        });
    const Clock::time_point start = Clock::now();
    // The sample vectors may be read only after the joins.
    for (std::thread& t : threads)
        t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> requests, rounds;
    for (int d = 0; d < devices; ++d) {
        requests.insert(requests.end(), requestMs[std::size_t(d)].begin(),
                        requestMs[std::size_t(d)].end());
        rounds.insert(rounds.end(), roundMs[std::size_t(d)].begin(), roundMs[std::size_t(d)].end());
    }
    const double count = double(rounds.size());
    std::printf("rounds/s %.1f request_p50_ms %.2f request_p99_ms %.2f round_p99_ms %.2f%s\n",
                count / elapsed, percentile(requests, 0.5), percentile(requests, 0.99),
                percentile(rounds, 0.99), failed ? " FAILED" : "");
    return failed ? 1 : 0;
}
