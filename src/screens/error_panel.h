#pragma once

#include "controllers/failure_wording.h"
#include "controllers/subscription_problem.h"

#include <QWidget>

class TapArea;

// The last connect failure in the window's type, in a faint red box: what happened and
// what to do, the action that does it, and "Подробнее", which opens the developer's account
// under them (the reports' text, in the log's monospaced type). When the column is short the
// sentence ends in an ellipsis and the whole of it is the tooltip. For assistive technology
// it is an alert named by the sentence alone.
class ErrorPanel : public QWidget {
    Q_OBJECT
public:
    explicit ErrorPanel(QWidget *parent = nullptr);

    // A new error closes the account of the last one.
    void setError(const ConnectionError &error);
    // Why the subscription gave no locations: its own sentence, a connect again its action.
    void setProblem(const SubscriptionProblem &problem);
    const QString &text() const { return _sentence; }
    const QString &detail() const { return _detail; }
    bool detailShown() const { return _detailShown; }
    TapArea &actionButton() const { return *_action; }
    TapArea &detailButton() const { return *_more; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // A line of the sentence and the action under it.
    QSize minimumSizeHint() const override;

signals:
    void actionTapped(FailureWording::Action action);
    // The account opened or closed: the panel wants another height.
    void detailShownChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _show(const QString &sentence, const QString &detail, FailureWording::Action action);
    void _setDetailShown(bool shown);
    void _placeLinks();
    int _sentenceLines() const;

    QString _sentence;
    QString _detail;
    FailureWording::Action _wanted = FailureWording::Action::reconnect;
    bool _detailShown = false;
    TapArea *_action;
    TapArea *_more;
};
