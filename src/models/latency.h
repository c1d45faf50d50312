#pragma once

#include "models/server_health.h"

#include <QString>
#include <algorithm>
#include <optional>

// What is known of how fast a location answers: nothing yet, the milliseconds its
// last probe took, or that its last probe went unanswered. Only a probe's answer makes
// a number: a location comes from the subscription, or back from a stored note, without one.
class Latency {
public:
    enum class State { unmeasured, measured, unanswered };

    constexpr Latency() = default; // unmeasured
    static constexpr Latency measured(int ms) { return Latency(State::measured, std::max(0, ms)); }
    static constexpr Latency unanswered() { return Latency(State::unanswered, 0); }
    // What one probe found: the time it took, or none when nothing answered.
    static constexpr Latency ofProbe(std::optional<int> ms) { return ms ? measured(*ms) : unanswered(); }

    constexpr State state() const { return _state; }
    constexpr bool isMeasured() const { return _state == State::measured; }
    // The measured milliseconds; none unless measured.
    constexpr std::optional<int> ms() const { return isMeasured() ? std::optional<int>(_ms) : std::nullopt; }
    // Live up to 120 ms, stable up to 350, busy beyond; none without a measurement.
    std::optional<ServerHealth> grade() const;

    friend constexpr bool operator==(const Latency &, const Latency &) = default;

private:
    constexpr Latency(State state, int ms) : _state(state), _ms(ms) {}

    State _state = State::unmeasured;
    int _ms = 0;
};

// How a latency is shown everywhere (the list's rows, the pill, what a screen reader
// hears): "—" until a probe answers, "нет ответа" after one went unanswered, "42 ms".
QString latencyText(const Latency &latency);

// The order of a sort by latency: measured times from the fastest, then the locations
// not measured yet, then those whose last probe went unanswered. Of two in the same
// place neither comes first, so a stable sort keeps their own order.
bool sortsBeforeByLatency(const Latency &first, const Latency &second);
