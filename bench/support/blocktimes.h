#pragma once
// Where the time of a download without faults goes, block by block, from
// the paced simulated recorder's own log: each request with its answer.
//
//   late        the answer's last byte was handed over after the line would
//               have carried it (the request's bytes, the 3.5-character
//               silence, the answer's bytes, from the request's arrival)
//   turnaround  from the answer's last byte to the next request's arrival:
//               the master's reading, judging and sending, and the
//               recorder's own wake on the request
//
// Means and medians in milliseconds; with BENCH_BLOCK_TIMES set in the
// environment the spread too (percentiles and the largest). Only a log where
// every request has its answer, in order, is measured (`paired` false
// otherwise).
#include "recorder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace bench {

struct BlockTimes {
    bool paired = false;
    double lateMs = 0;          // means
    double turnaroundMs = 0;
    double lateMedianMs = 0;    // medians
    double turnaroundMedianMs = 0;
};

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

inline BlockTimes MeasureBlockTimes(const sim::Recorder& recorder, int baud, double gapMs) {
    BlockTimes t;
    const auto requests = recorder.requests();
    const auto replies = recorder.replies();
    const auto asked = recorder.requestTimes();
    const auto answered = recorder.replyTimes();
    if (requests.size() < 2 || requests.size() != replies.size() || asked.size() != requests.size() ||
        answered.size() != replies.size())
        return t;
    const double byteMs = 11.0 * 1000 / baud;
    const auto ms = [](std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::vector<double> late, turn;
    for (size_t i = 0; i < requests.size(); ++i) {
        const double ideal = double(requests[i].size() + replies[i].size()) * byteMs + gapMs;
        late.push_back(ms(answered[i] - asked[i]) - ideal);
        if (i + 1 < requests.size()) turn.push_back(ms(asked[i + 1] - answered[i]));
    }
    const auto mean = [](const std::vector<double>& v) {
        double sum = 0;
        for (double x : v) sum += x;
        return sum / double(v.size());
    };
    t.paired = true;
    t.lateMs = mean(late);
    t.turnaroundMs = mean(turn);
    if (std::getenv("BENCH_BLOCK_TIMES")) {
        std::sort(late.begin(), late.end());
        std::sort(turn.begin(), turn.end());
        for (double q : {0.1, 0.5, 0.9, 0.97, 0.99})
            std::printf("          p%-4.0f late %.3f  turnaround %.3f\n", q * 100, late[size_t(q * double(late.size() - 1))],
                        turn[size_t(q * double(turn.size() - 1))]);
        std::printf("          max   late %.3f  turnaround %.3f\n", late.back(), turn.back());
    }
    t.lateMedianMs = Median(late);
    t.turnaroundMedianMs = Median(turn);
    return t;
}

// The recorder's silence before an answer on a paced line: 3.5 characters,
// 1.75 ms above 19200 baud.
inline double PacedGapMs(int baud) { return baud > 19200 ? 1.75 : 3.5 * 11 * 1000.0 / baud; }

inline void PrintBlockTimes(const sim::Recorder& recorder, int baud) {
    const BlockTimes t = MeasureBlockTimes(recorder, baud, PacedGapMs(baud));
    if (t.paired)
        std::printf("        a block: the recorder's answer late by %.3f ms (median %.3f), turnaround %.3f ms (median %.3f)\n",
                    t.lateMs, t.lateMedianMs, t.turnaroundMs, t.turnaroundMedianMs);
}

}  // namespace bench
