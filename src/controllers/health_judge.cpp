#include "controllers/health_judge.h"

HealthJudge::Step HealthJudge::start(qint64 nowMs, qint64 wallMs)
{
    *this = HealthJudge();
    _lastSampleMs = nowMs;
    _lastWallMs = wallMs;
    _lastAnswerMs = nowMs;
    return _probeIfFree(nowMs);
}

HealthJudge::Step HealthJudge::sample(qint64 nowMs, qint64 wallMs, std::optional<TrafficCounters> counters)
{
    Step step;
    if (_lastSampleMs) {
        const qint64 monotonic = nowMs - *_lastSampleMs;
        step.woke = monotonic >= gap.count() || (wallMs - _lastWallMs) - monotonic >= gap.count();
    }
    _lastSampleMs = nowMs;
    _lastWallMs = wallMs;
    if (counters && _lastCounters) {
        // A device that came up again counts from zero: nothing is read from that sample.
        const bool restarted =
            counters->received < _lastCounters->received || counters->sent < _lastCounters->sent;
        const quint64 back = restarted ? 0 : counters->received - _lastCounters->received;
        const bool out = !restarted && counters->sent > _lastCounters->sent;
        if (back >= answeringBytes)
            _answered(nowMs);
        else if (out && !_unansweredSinceMs)
            _unansweredSinceMs = nowMs;
    }
    _lastCounters = counters;

    const bool unanswered = _unansweredSinceMs && nowMs - *_unansweredSinceMs >= unansweredFor.count();
    const bool quiet = nowMs - _lastAnswerMs >= quietFor.count();
    const bool retry = _retryAtMs && nowMs >= *_retryAtMs;
    if (step.woke || unanswered || quiet || retry)
        step.probe = _probeIfFree(nowMs).probe;
    return step;
}

HealthJudge::Step HealthJudge::probed(qint64 nowMs, bool answered)
{
    _probing = false;
    if (answered) {
        _answered(nowMs);
        return {};
    }
    ++_failures;
    _verdict = _failures >= 2 ? Verdict::dead : Verdict::doubtful;
    if (_failures == 1 && nowMs - _probeSentMs >= retryAfter.count())
        return _probeIfFree(nowMs);
    _retryAtMs = nowMs + retryAfter.count();
    return {};
}

HealthJudge::Step HealthJudge::nudged(qint64 nowMs) { return _probeIfFree(nowMs); }

HealthJudge::Step HealthJudge::_probeIfFree(qint64 nowMs)
{
    if (_probing)
        return {};
    _probing = true;
    _probeSentMs = nowMs;
    _retryAtMs.reset();
    // A probe answers for the traffic before it.
    _unansweredSinceMs.reset();
    return {true, false};
}

void HealthJudge::_answered(qint64 nowMs)
{
    _verdict = Verdict::answering;
    _confirmed = true;
    _failures = 0;
    _lastAnswerMs = nowMs;
    _unansweredSinceMs.reset();
    _retryAtMs.reset();
}
