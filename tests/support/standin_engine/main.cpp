// A stand-in for sing-box in tests. Accepts "run -c PATH" like sing-box, checks
// that PATH holds a JSON object, and then follows the script under the key
// "standin" of that object:
//
//   {"standin": [{"out": "line"}, {"err": "line"}, {"rawOut": "6f6bff0d0a"},
//                {"sleepMs": 50}, {"exit": 1}, {"onTerm": "line"}, {"ignoreTerm": true}]}
//
// "out" and "err" print a line; "rawOut" writes bytes given in hex to standard
// output as they are (no line feed added), "times" times over when that is given (a script
// in the environment must stay short). "onTerm" makes the runner's request to
// stop (SIGTERM; on Windows CTRL_BREAK_EVENT) print its line and exit 0, as sing-box
// cleans up when asked to stop; "ignoreTerm" makes the process deaf to it, so only a
// kill ends it. "nonDumpable" (Linux) makes it what file capabilities (setcap) make
// sing-box: a process whose /proc/PID/exe even its own user cannot read.
//
// A configuration without a script follows the one in the environment variable
// STANDIN_SCRIPT when that is set: the script of a connect whose configuration the test
// does not write itself (one that goes through the controller).
//
// Every run first prints "standin pid N" on standard output, so tests can
// check that the process is gone after a stop. A script that does not exit
// leaves the process hanging until it is killed or its parent goes away.
// Without a script it behaves like a working sing-box: a coloured start line
// on standard error, then it runs on.
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <cstdio>
#include <cstring>
#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#else
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace {

void print(FILE *stream, const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

char termLine[512];

void keepTermLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8().left(sizeof termLine - 2) + '\n';
    std::memcpy(termLine, bytes.constData(), size_t(bytes.size()));
    termLine[bytes.size()] = '\0';
}

#ifdef _WIN32
// Console events arrive on a thread of their own; the main thread may be anywhere.
BOOL WINAPI sayAndExit(DWORD event)
{
    if (event != CTRL_BREAK_EVENT)
        return FALSE;
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), termLine, DWORD(std::strlen(termLine)), &written, nullptr);
    ExitProcess(0);
}

BOOL WINAPI swallowBreak(DWORD event) { return event == CTRL_BREAK_EVENT; }

void onTerm(const QString &line)
{
    keepTermLine(line);
    SetConsoleCtrlHandler(sayAndExit, TRUE);
}

void ignoreTerm() { SetConsoleCtrlHandler(swallowBreak, TRUE); }
#else
void sayAndExit(int)
{
    const ssize_t written = ::write(STDOUT_FILENO, termLine, std::strlen(termLine));
    static_cast<void>(written);
    ::_exit(0);
}

void onTerm(const QString &line)
{
    keepTermLine(line);
    std::signal(SIGTERM, sayAndExit);
}

void ignoreTerm() { std::signal(SIGTERM, SIG_IGN); }
#endif

QJsonArray workingEngine()
{
    const QString start = QStringLiteral("\x1b[36mINFO\x1b[0m inbound/tun[tun-in]: started at tun0");
    return QJsonArray{QJsonObject{{QStringLiteral("err"), start}}};
}

} // namespace

int main(int argc, char **argv)
{
#ifdef _WIN32
    // The bytes as they are, like sing-box's: the C runtime's text mode would add a CR
    // before every line feed.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 3 || args[0] != QLatin1String("run") || args[1] != QLatin1String("-c")) {
        print(stderr, QStringLiteral("usage: sing-box run -c PATH"));
        return 2;
    }
    QFile file(args[2]);
    if (!file.open(QIODevice::ReadOnly)) {
        print(stderr, QStringLiteral("cannot read ") + args[2]);
        return 3;
    }
    QJsonParseError error;
    const QJsonDocument config = QJsonDocument::fromJson(file.readAll(), &error);
    if (!config.isObject()) {
        print(stderr, QStringLiteral("configuration is not a JSON object: ") + error.errorString());
        return 4;
    }
    print(stdout, QStringLiteral("standin pid %1").arg(QCoreApplication::applicationPid()));

    QJsonValue script = config.object().value(QStringLiteral("standin"));
    if (!script.isArray() && qEnvironmentVariableIsSet("STANDIN_SCRIPT"))
        script = QJsonDocument::fromJson(qgetenv("STANDIN_SCRIPT")).array();
    for (const QJsonValue step : script.isArray() ? script.toArray() : workingEngine()) {
        const QJsonObject action = step.toObject();
        if (action.contains(QStringLiteral("out")))
            print(stdout, action.value(QStringLiteral("out")).toString());
        if (action.contains(QStringLiteral("err")))
            print(stderr, action.value(QStringLiteral("err")).toString());
        if (action.contains(QStringLiteral("rawOut"))) {
            const QByteArray bytes =
                QByteArray::fromHex(action.value(QStringLiteral("rawOut")).toString().toLatin1())
                    .repeated(action.value(QStringLiteral("times")).toInt(1));
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
            std::fflush(stdout);
        }
        if (action.contains(QStringLiteral("onTerm")))
            onTerm(action.value(QStringLiteral("onTerm")).toString());
        if (action.contains(QStringLiteral("ignoreTerm")))
            ignoreTerm();
#ifndef _WIN32
        if (action.contains(QStringLiteral("nonDumpable")))
            ::prctl(PR_SET_DUMPABLE, 0);
#endif
        if (action.contains(QStringLiteral("sleepMs")))
            QThread::msleep(ulong(action.value(QStringLiteral("sleepMs")).toInt()));
        if (action.contains(QStringLiteral("exit")))
            return action.value(QStringLiteral("exit")).toInt();
    }
    // Hang until killed; standard input, which the runner never writes or
    // closes, reaches its end only when the test that started it is gone.
    while (std::fgetc(stdin) != EOF) {
    }
    return 0;
}
