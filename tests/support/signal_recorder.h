#pragma once

#include <QObject>
#include <functional>

// A slot for a signal known only by its meta-method: calls `onSignal` each time.
class SignalRecorder : public QObject {
    Q_OBJECT
public:
    SignalRecorder(std::function<void()> onSignal, QObject *parent)
        : QObject(parent),
          _onSignal(std::move(onSignal))
    {
    }

public slots:
    void record() { _onSignal(); }

private:
    std::function<void()> _onSignal;
};
