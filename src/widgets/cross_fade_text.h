#pragma once

#include <QColor>
#include <QFont>
#include <QStaticText>
#include <QWidget>
#include <chrono>
#include <memory>
#include <vector>

class Clock;
class Ticker;

// One centred line of text keyed by its content: a new text fades in while
// rising into place from a fraction of its height below (ease-out-cubic in,
// ease-in-cubic out), and the old one leaves the same way in reverse, both
// stacked on each other. It ticks only while a change is playing. A text too wide
// for its line ends in "…", or, where it wraps, goes on over more lines.
class CrossFadeText : public QWidget {
    Q_OBJECT
public:
    CrossFadeText(Clock &clock, std::chrono::milliseconds duration, double riseFraction,
                  QWidget *parent = nullptr);
    ~CrossFadeText() override;

    void setText(const QString &text);
    QString text() const;
    void setTextFont(const QFont &font);
    void setColor(const QColor &color);
    // Whether a text too wide for one line is broken between words onto more (each
    // centred) instead of cut; the height it needs for a width then follows.
    void setWraps(bool wraps);
    QColor color() const { return _color; }
    // Multiplies every layer's opacity (the headline dims while disconnected).
    void setOpacity(double opacity);
    double opacity() const { return _opacity; }
    bool isAnimating() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return _wraps; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Layer {
        QString text;
        bool incoming;
        double startValue; // the layer's progress when it began moving
        qint64 startMs;
        // The text elided to the width it was laid out for, kept laid out: the
        // label repaints with every frame of the orb beneath it.
        QStaticText shown;
        int shownWidth = -1;
    };
    double _progressOf(const Layer &layer) const;
    void _onTick();

    Clock &_clock;
    std::chrono::milliseconds _duration;
    double _riseFraction;
    std::unique_ptr<Ticker> _ticker;
    std::vector<Layer> _layers; // the newest last
    QFont _font;
    QColor _color = Qt::white;
    double _opacity = 1.0;
    bool _wraps = false;
};
