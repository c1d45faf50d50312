#pragma once

#include <QString>

// What the engine wrote, line by line, with the runner's own notes between: the text
// that getLog gives and the diagnostic reports quote. It is cut only once it passes its
// cap, and then well below it, so that most appends copy nothing.
class EngineLog {
public:
    static constexpr qsizetype cap = 60000;
    static constexpr qsizetype keep = 50000;

    // Adds the line and a line feed.
    void append(const QString &line);
    const QString &text() const { return _text; }
    void clear() { _text.clear(); }

private:
    QString _text;
};
