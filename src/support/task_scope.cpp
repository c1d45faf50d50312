#include "support/task_scope.h"

namespace {
QCoro::Task<> awaitQuietly(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
}
} // namespace

void TaskScope::launch(QCoro::Task<> task) { awaitQuietly(std::move(task)); }
