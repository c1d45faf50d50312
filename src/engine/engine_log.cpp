#include "engine/engine_log.h"

void EngineLog::append(const QString &line)
{
    _text.append(line).append(u'\n');
    if (_text.size() > cap)
        _text.remove(0, _text.size() - keep);
}
