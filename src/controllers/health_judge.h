#pragma once

#include "platform/interface_counters.h"

#include <chrono>
#include <optional>

// Whether a tunnel's exit still answers, decided from what can be seen of it, as plain data:
// the device's counters every two seconds, the answers of probes through the exit, and the
// clock's own gaps. It decides and asks for probes; what samples and probes only tells it.
//
// Bytes that come back prove little on their own: sing-box answers a failed connection or
// DNS question itself, into the device, so only a good amount in one sample counts as the
// exit answering. Everything else is settled by a probe: at once when a tunnel comes up,
// when traffic goes out for a while and nothing worth counting comes back, after a gap in
// the clock (the machine slept), when told the network changed, and once a minute while
// nothing else has shown the exit alive. Two probes in a row without an answer make it dead:
// the second goes at once after a first that waited for its answer, so that a dead exit is
// known within about 14 s of the traffic that found it (4 s unanswered, a sample, two probes
// of 4 s); after one that failed at once (no route to send it by) it waits retryAfter, so
// that a tunnel whose routes are a moment late is not judged dead in its first millisecond.
class HealthJudge {
public:
    static constexpr std::chrono::milliseconds samplePeriod{2000};
    // Bytes back in one sample that only an exit answering can account for.
    static constexpr quint64 answeringBytes = 16 * 1024;
    static constexpr std::chrono::milliseconds unansweredFor{4000};
    static constexpr std::chrono::milliseconds quietFor{60000};
    // After an unanswered probe the next waits this long, unless it is the second and the
    // first waited for its answer.
    static constexpr std::chrono::milliseconds retryAfter{2000};
    // A sample this late, or a wall clock this far ahead of the monotonic one, is a sleep.
    static constexpr std::chrono::milliseconds gap{10000};

    enum class Verdict { answering, doubtful, dead };

    // What to do now.
    struct Step {
        bool probe = false;
        bool woke = false; // the machine slept since the last sample

        bool operator==(const Step &) const = default;
    };

    // A tunnel came up: it is probed at once.
    Step start(qint64 nowMs, qint64 wallMs);
    Step sample(qint64 nowMs, qint64 wallMs, std::optional<TrafficCounters> counters);
    Step probed(qint64 nowMs, bool answered);
    // The network may have changed: the exit is probed at once.
    Step nudged(qint64 nowMs);

    Verdict verdict() const { return _verdict; }
    // An answer has come since the start: the exit carried traffic at least once.
    bool confirmed() const { return _confirmed; }

private:
    Step _probeIfFree(qint64 nowMs);
    void _answered(qint64 nowMs);

    Verdict _verdict = Verdict::answering;
    bool _confirmed = false;
    bool _probing = false;
    int _failures = 0;
    std::optional<qint64> _lastSampleMs;
    qint64 _lastWallMs = 0;
    std::optional<TrafficCounters> _lastCounters;
    qint64 _lastAnswerMs = 0;
    std::optional<qint64> _unansweredSinceMs; // traffic went out and nothing came back since
    std::optional<qint64> _retryAtMs;
    qint64 _probeSentMs = 0;
};
