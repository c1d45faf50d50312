// client_figures: measures the running client on the X display in DISPLAY side by
// side with the floor (a bare Qt Widgets window), and prints one table with both,
// their ratios and the targets, together with the figures of the benchmark
// programs whose JSON output files are named after the options.
//
//   client_figures --client DEMO_DIR/lumiva-vpn --floor FLOOR --service DEMO_SERVICE
//                  [BENCHMARK_JSON...]
//
// The client runs from the demo layout (the demo engine beside it) against the demo
// service, with a profile of its own in a temporary directory. A window manager that
// can minimise must run on the display, and xdotool must be installed.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <unistd.h>

namespace {

// Each figure comes from running a program as a child process, finding its window through xdotool
// and reading its memory and processor time from /proc. Figures holds the demo service, the
// environment shared by the runs and the scratch directory with their profiles; startService must
// succeed before measure, because it fills that environment and the path of the log that tells
// when a client is connected. Program wraps one run and ends it when its scope closes, so the
// programs under measurement never overlap. Results travel as plain numbers with -1 for "not
// measured", become rows of text with a verdict, and are printed together with the rows read from
// the benchmark files.
constexpr int firstFrameRuns = 5;
// At 100 clock ticks per second this window holds 1000 ticks, so one tick is worth 0.1 % of a
// core, fine enough for a limit of 0.5 %. Over 1 s a single tick would already be 1 %.
constexpr int cpuWindowSeconds = 10;
constexpr int settleMs = 5000;
const QString demoKey = QStringLiteral("lumiva-demo-key");

// Messages go to stderr so that stdout carries the table alone and can be redirected.
void say(const QString &text) { std::fprintf(stderr, "client_figures: %s\n", qUtf8Printable(text)); }

// Runs this program's event loop while it waits, and sleeps between turns so that the measuring
// program takes little processor time from the measured one. The wait can overrun ms by the length
// of the last turn and sleep.
void pause(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

// Tests the condition before looking at the clock, so it is tried at least once and once more
// after the last pause. The limit is checked between tries: a slow condition, such as one that
// runs xdotool, adds its own time on top.
bool waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        pause(50);
    }
    return true;
}

// Returns the lines of a /proc file. A process that has ended, or a pid of 0, gives an empty list,
// which the callers read with value(), so they get empty text and not an out-of-range access.
QStringList procFields(qint64 pid, const char *file)
{
    QFile stat(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(stat.readAll()).split(QLatin1Char('\n'));
}

// Resident memory in MB.
double residentMb(qint64 pid)
{
    // The line looks like "VmRSS:   102400 kB". Skipping empty sections drops the run of spaces,
    // section 1 onwards is "102400 kB", its first word is 102400, and dividing by 1024 gives 100
    // MB.
    for (const QString &line : procFields(pid, "status")) {
        if (line.startsWith(QLatin1String("VmRSS:")))
            return line.section(QLatin1Char(' '), 1, -1, QString::SectionSkipEmpty)
                       .section(QLatin1Char(' '), 0, 0)
                       .toDouble() /
                   1024.0;
    }
    // No such line was found; -1 is later printed as "?" and counts as a missed target.
    return -1;
}

// Processor time used so far, in clock ticks.
qint64 cpuTicks(qint64 pid)
{
    const QString stat = procFields(pid, "stat").value(0);
    // The program name stands in parentheses and may itself hold spaces or parentheses, so
    // splitting starts after the last ")" and the space behind it. Index 0 is then the process
    // state, 1 the parent's pid, and 11 and 12 the two times.
    const QStringList fields = stat.mid(stat.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
    return fields.value(11).toLongLong() + fields.value(12).toLongLong(); // utime, stime
}

// Percent of one core over the next few seconds.
double cpuPercent(qint64 pid)
{
    // The ticks are read just before the timer starts and again just after the pause, so both
    // cover the same stretch.
    const qint64 before = cpuTicks(pid);
    QElapsedTimer timer;
    timer.start();
    pause(cpuWindowSeconds * 1000);
    const qint64 used = cpuTicks(pid) - before;
    // Divides by the time that really passed, since pause can overrun. With 100 ticks per second,
    // 30 ticks over 10 s are 0.3 s of work, that is 3 %. Several busy threads can bring the result
    // above 100.
    return 100.0 * double(used) / double(::sysconf(_SC_CLK_TCK)) / (double(timer.elapsed()) / 1000.0);
}

// Finds direct children by comparing the parent pid in every process's stat; grandchildren are not
// included. Entries of /proc that are not numbers convert to 0, have no stat to read and so match
// no real pid.
QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString stat = procFields(entry.toLongLong(), "stat").value(0);
        const QStringList fields = stat.mid(stat.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
        if (fields.value(1).toLongLong() == pid)
            children << entry.toLongLong();
    }
    return children;
}

// Blocks until the tool ends, for at most 10 s. A tool that cannot start or finds nothing yields
// an empty string, which windowOf takes as "not there yet".
QString xdotool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    tool.waitForFinished(10000);
    return QString::fromLatin1(tool.readAllStandardOutput()).trimmed();
}

// The program's top-level window, found by its process id.
QString windowOf(qint64 pid)
{
    QString window;
    waitUntil(
        [&] {
            // A program may own several visible windows; the first one listed is taken. The search
            // repeats until a window is mapped, and after 10 s the result stays empty.
            window = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                              QStringLiteral("--pid"), QString::number(pid)})
                         .section(QLatin1Char('\n'), 0, 0);
            return !window.isEmpty();
        },
        10000);
    return window;
}

// One run of a measured program. The destructor ends it, so a block around a Program sets how long
// it lives and keeps it from using the processor during the next measurement.
class Program {
public:
    Program(const QString &path, const QStringList &arguments, QProcessEnvironment environment)
    {
        _process.setProgram(path);
        _process.setArguments(arguments);
        _process.setProcessEnvironment(environment);
        // firstFrameMs looks for the log message on stderr, so that channel is kept apart from
        // stdout.
        _process.setProcessChannelMode(QProcess::SeparateChannels);
    }
    ~Program() { stop(); }

    void start()
    {
        // The clock starts before the process does, so the first-frame time includes launching and
        // loading the program.
        _started.start();
        _process.start();
        _process.waitForStarted();
    }
    qint64 pid() const { return _process.processId(); }

    // Milliseconds from the start until Qt flushed the first painted frame to the
    // window (needs the painting log category on), or none.
    std::optional<double> firstFrameMs()
    {
        QByteArray seen;
        while (_started.elapsed() < 20000) {
            _process.waitForReadyRead(50);
            // Output is collected over all reads because the message can arrive split between two
            // of them. It is also searched before the state is checked, so a program that painted
            // and then ended at once still counts.
            seen += _process.readAllStandardError();
            if (seen.contains("Flushing top level"))
                return double(_started.nsecsElapsed()) / 1e6;
            if (_process.state() != QProcess::Running)
                break;
        }
        return std::nullopt;
    }

    // Does nothing for a process that has already ended, so an explicit call followed by the
    // destructor is harmless.
    void stop()
    {
        if (_process.state() == QProcess::NotRunning)
            return;
        // The children must be listed while the parent is alive: once it dies they get another
        // parent and the search by parent pid no longer finds them. A killed program has no chance
        // to end them itself, and a child left running would disturb later figures.
        const QList<qint64> children = childrenOf(pid());
        _process.kill();
        _process.waitForFinished(5000);
        for (qint64 child : children)
            ::kill(pid_t(child), SIGKILL);
    }

private:
    QProcess _process;
    QElapsedTimer _started;
};

// One line of the table, already formatted. The rows are built by position, so the order of the
// fields matters; an empty verdict means that no target applies.
struct Row {
    QString figure;
    QString ours;
    QString floor;
    QString ratio;
    QString target;
    QString verdict;
};

// Measurements are never negative when they succeed, so any negative value stands for "not
// measured" and prints as "?".
QString number(double value, int decimals = 1)
{
    return value < 0 ? QStringLiteral("?") : QString::number(value, 'f', decimals);
}

// Takes its own copy to sort. Five values give the one at index 2; an even count gives the upper
// of the two middle values.
double median(QList<double> values)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The limit is a multiple of the floor and is itself allowed: 110 against a floor of 100 gives
// 1.10× and passes a limit of 1.15, 120 gives 1.20× and misses. The unit brings its own leading
// space.
Row ratioRow(const QString &figure, double ours, double floor, double limit, const QString &unit)
{
    // A floor of 0 or -1 cannot be divided by; the ratio becomes -1, prints as "?" and is judged a
    // miss. A missing client figure also makes the ratio negative, with the same outcome.
    const double ratio = floor > 0 ? ours / floor : -1;
    return {figure,
            number(ours) + unit,
            number(floor) + unit,
            number(ratio, 2) + QStringLiteral("×"),
            QStringLiteral("≤ %1× floor").arg(limit),
            ratio >= 0 && ratio <= limit ? QStringLiteral("ok") : QStringLiteral("MISS")};
}

Row cpuRow(const QString &figure, double ours, double floor, std::optional<double> limit)
{
    QString verdict;
    if (limit)
        verdict = ours >= 0 && ours < *limit ? QStringLiteral("ok") : QStringLiteral("MISS");
    return {figure,
            number(ours, 2) + QStringLiteral(" %"),
            floor < 0 ? QStringLiteral("–") : number(floor, 2) + QStringLiteral(" %"),
            QStringLiteral("–"),
            limit ? QStringLiteral("< %1 % of a core").arg(*limit) : QStringLiteral("–"),
            verdict};
}

// The benchmark programs' own figures: one row per benchmark, in its own unit.
QList<Row> benchmarkRows(const QStringList &files)
{
    // Targets the client must hold, by benchmark name.
    const QHash<QString, std::pair<double, QString>> targets{
        {QStringLiteral("parseAndBuildCatalogue/10000"), {50.0, QStringLiteral("ms")}},
        {QStringLiteral("mainWindowFrame/scale:100/process_time"), {16.0, QStringLiteral("ms")}},
        {QStringLiteral("mainWindowFrame/scale:150/process_time"), {16.0, QStringLiteral("ms")}},
    };
    QList<Row> rows;
    for (const QString &path : files) {
        // A file that cannot be opened, or that is not valid JSON, adds no rows and does not stop
        // the others.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonArray benchmarks =
            QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("benchmarks")).toArray();
        for (const QJsonValue &value : benchmarks) {
            const QJsonObject benchmark = value.toObject();
            const QString name = benchmark.value(QStringLiteral("name")).toString();
            const QString unit = benchmark.value(QStringLiteral("time_unit")).toString();
            const double time = benchmark.value(QStringLiteral("real_time")).toDouble();
            Row row{QStringLiteral("bench ") + name,
                    number(time, 3) + QLatin1Char(' ') + unit,
                    QStringLiteral("–"),
                    QStringLiteral("–"),
                    QStringLiteral("–"),
                    QString()};
            // The lookup needs the full name as the benchmark library reports it, with arguments
            // and suffixes. Renaming a benchmark or changing its argument therefore leaves its row
            // without a target until the table above follows.
            if (const auto target = targets.constFind(name); target != targets.constEnd()) {
                // The targets are in milliseconds, so the time is converted for the comparison
                // while the row keeps its own unit. A frame of 12000 us becomes 12 ms and holds
                // the target of 16; a unit other than us or ns is taken as milliseconds.
                const double scale = unit == QLatin1String("us")   ? 1e-3
                                     : unit == QLatin1String("ns") ? 1e-6
                                                                   : 1.0;
                row.target = QStringLiteral("< %1 %2").arg(target->first).arg(target->second);
                row.verdict = time * scale < target->first ? QStringLiteral("ok") : QStringLiteral("MISS");
            }
            rows << row;
        }
    }
    return rows;
}

// Goes over the rows twice: first to find the widest cell of each column, headings included, then
// to print. The heading of the verdict column is empty.
void printTable(const QList<Row> &rows)
{
    const QStringList heads{QStringLiteral("figure"), QStringLiteral("client"), QStringLiteral("floor"),
                            QStringLiteral("ratio"),  QStringLiteral("target"), QString()};
    QList<qsizetype> widths(heads.size(), 0);
    auto cells = [](const Row &row) {
        return QStringList{row.figure, row.ours, row.floor, row.ratio, row.target, row.verdict};
    };
    for (qsizetype i = 0; i < heads.size(); ++i)
        widths[i] = heads[i].size();
    for (const Row &row : rows) {
        const QStringList c = cells(row);
        for (qsizetype i = 0; i < c.size(); ++i)
            widths[i] = std::max(widths[i], c[i].size());
    }
    QTextStream out(stdout);
    auto line = [&](const QStringList &c) {
        QStringList padded;
        for (qsizetype i = 0; i < c.size(); ++i)
            padded << c[i].leftJustified(widths[i]);
        // Trimming removes the padding behind the last filled cell, so lines do not end in spaces.
        out << padded.join(QStringLiteral(" | ")).trimmed() << '\n';
    };
    line(heads);
    QStringList rule;
    for (qsizetype width : widths)
        rule << QString(width, QLatin1Char('-'));
    // The joint is three characters wide like the " | " between cells, which keeps the crossings
    // under the bars.
    out << rule.join(QStringLiteral("-+-")) << '\n';
    for (const Row &row : rows)
        line(cells(row));
}

// Call startService, then measure, then stopService. If the service does not come up, measure has
// neither addresses nor a log to work with.
class Figures {
public:
    Figures(QString client, QString floor, QString service)
        : _client(std::move(client)),
          _floor(std::move(floor)),
          _service(std::move(service))
    {
    }

    bool startService()
    {
        const QString dir = _scratch.filePath(QStringLiteral("demo"));
        _serviceProcess.start(_service, {QStringLiteral("--dir"), dir});
        const QString endpoints = dir + QStringLiteral("/endpoints.env");
        // The service is taken as ready once its endpoints file exists; 10 s without it is a
        // failed start.
        if (!waitUntil([&] { return QFile::exists(endpoints); }, 10000))
            return false;
        QFile file(endpoints);
        file.open(QIODevice::ReadOnly);
        _base = QProcessEnvironment::systemEnvironment();
        // An inherited platform choice, such as offscreen, would keep the windows off the X
        // display, where xdotool could not find them.
        _base.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // The demo engine beside the demo client needs no rights.
        _base.insert(QStringLiteral("LUMIVA_ENGINE_RIGHTS"), QStringLiteral("unchecked"));
        for (const QByteArray &line : file.readAll().split('\n')) {
            const qsizetype equals = line.indexOf('=');
            // Splits at the first "=", so a value may contain more of them: "A=b=c" sets A to
            // "b=c". Blank lines and lines without a name are skipped.
            if (equals > 0)
                _base.insert(QString::fromLatin1(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
        }
        _devLog = dir + QStringLiteral("/devlog.jsonl");
        return true;
    }
    void stopService()
    {
        _serviceProcess.kill();
        _serviceProcess.waitForFinished();
    }

    QList<Row> measure()
    {
        QList<Row> rows;
        // First frames, alternating, each client start with a profile of its own.
        QList<double> ours, floors;
        // Taking turns spreads a slow spell of the machine over both programs, so it shifts the
        // ratio less than two separate series would.
        for (int run = 0; run < firstFrameRuns; ++run) {
            floors << firstFrame(_floor, {}, environment(QStringLiteral("frame-floor-%1").arg(run)));
            ours << firstFrame(_client, {}, environment(QStringLiteral("frame-client-%1").arg(run)));
        }
        rows << ratioRow(QStringLiteral("first frame after start (median of %1)").arg(firstFrameRuns),
                         median(ours), median(floors), 1.15, QStringLiteral(" ms"));

        say(QStringLiteral("floor: memory and processor time"));
        // The values start as "not measured" and outlive the block, whose end stops the floor
        // program before the client starts.
        double floorMb = -1, floorIdle = -1, floorMinimised = -1;
        {
            Program floor(_floor, {}, environment(QStringLiteral("floor")));
            floor.start();
            const QString window = windowOf(floor.pid());
            pause(3000);
            // Memory is read before the processor window so that it belongs to the moment 3 s in,
            // not 13 s in; the client run below keeps the same order.
            floorMb = residentMb(floor.pid());
            floorIdle = cpuPercent(floor.pid());
            xdotool({QStringLiteral("windowminimize"), window});
            // Gives the window manager time to minimise, so that the transition itself is not
            // counted.
            pause(1000);
            floorMinimised = cpuPercent(floor.pid());
        }

        say(QStringLiteral("client: access-key page"));
        double clientMb = -1, accessKeyIdle = -1;
        {
            Program client(_client, {}, environment(QStringLiteral("fresh")));
            client.start();
            // Called for its waiting alone: the pause that follows begins once the window is
            // there.
            windowOf(client.pid());
            pause(3000);
            clientMb = residentMb(client.pid());
            accessKeyIdle = cpuPercent(client.pid());
        }
        rows << ratioRow(QStringLiteral("resident memory 3 s after start"), clientMb, floorMb, 1.1,
                         QStringLiteral(" MB"));
        rows << cpuRow(QStringLiteral("processor, access-key page idle"), accessKeyIdle, floorIdle, 0.5);

        say(QStringLiteral("client: signed in by link, connected, unmapped, server list, minimised"));
        double breathing = -1, unmapped = -1, serverList = -1, minimised = -1;
        // This profile is used twice. The run below signs in through the link, and the later
        // main-page run starts from the same profile without a link, so the two must stay in this
        // order.
        const QProcessEnvironment signedIn = environment(QStringLiteral("signed-in"));
        {
            Program client(_client, {QStringLiteral("duvozedad://auth?token=") + demoKey}, signedIn);
            // The log keeps the reports of earlier clients, so the count is taken before the start
            // and a higher one means that this client connected.
            const int reportsBefore = connectedReports();
            client.start();
            const QString window = windowOf(client.pid());
            waitConnected(reportsBefore);
            breathing = cpuPercent(client.pid());
            // Taken off the screen the way a hide into the tray takes it (Xvfb has no
            // tray to hide into, and without one a close ends the client).
            xdotool({QStringLiteral("windowunmap"), window});
            pause(1000);
            unmapped = cpuPercent(client.pid());
            // The window has to be back on the screen before the click below can reach it.
            xdotool({QStringLiteral("windowmap"), window});
            pause(1500);
            // The server pill sits under the orb and the status lines.
            xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("210"),
                     QStringLiteral("625"), QStringLiteral("click"), QStringLiteral("1")});
            pause(1500);
            serverList = cpuPercent(client.pid());
            // No step closes the server list first, so the client is minimised with the list open.
            xdotool({QStringLiteral("windowminimize"), window});
            pause(1000);
            minimised = cpuPercent(client.pid());
        }

        say(QStringLiteral("client and floor at 150 %: connected"));
        double breathingScaled = -1, floorScaled = -1;
        {
            QProcessEnvironment scaled = environment(QStringLiteral("floor-150"));
            // Qt multiplies its sizes by this factor. The floor runs at the same scale, so the 150
            // % row compares like with like.
            scaled.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.5"));
            Program floor(_floor, {}, scaled);
            floor.start();
            windowOf(floor.pid());
            pause(3000);
            floorScaled = cpuPercent(floor.pid());
        }
        {
            // A profile not used before, so this client signs in through the link from scratch.
            QProcessEnvironment scaled = environment(QStringLiteral("signed-in-150"));
            scaled.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.5"));
            Program client(_client, {QStringLiteral("duvozedad://auth?token=") + demoKey}, scaled);
            const int reportsBefore = connectedReports();
            client.start();
            windowOf(client.pid());
            waitConnected(reportsBefore);
            breathingScaled = cpuPercent(client.pid());
        }

        say(QStringLiteral("client: main page, disconnected"));
        double mainIdle = -1, mainMb = -1;
        {
            // Started without a link, so the sign-in has to come from the profile left by the
            // earlier run.
            Program client(_client, {}, signedIn);
            client.start();
            windowOf(client.pid());
            pause(3000);
            mainMb = residentMb(client.pid());
            // The latency probes land a few seconds after start and the pill counts
            // up to them; idle begins once that has played.
            pause(settleMs);
            mainIdle = cpuPercent(client.pid());
        }
        rows << ratioRow(QStringLiteral("resident memory 3 s after start, main page"), mainMb, floorMb, 1.1,
                         QStringLiteral(" MB"));
        rows << cpuRow(QStringLiteral("processor, main page disconnected idle"), mainIdle, floorIdle, 0.5);
        rows << cpuRow(QStringLiteral("processor, connected and breathing, 100 %"), breathing, floorIdle,
                       3.0);
        rows << cpuRow(QStringLiteral("processor, connected and breathing, 150 %"), breathingScaled,
                       floorScaled, 3.0);
        // The floor is not measured unmapped; its minimised figure stands beside this one as the
        // other case of a window off the screen.
        rows << cpuRow(QStringLiteral("processor, window unmapped (connected)"), unmapped, floorMinimised,
                       0.5);
        // Given for information: -1 shows a dash in the floor column, and without a limit there is
        // no verdict.
        rows << cpuRow(QStringLiteral("processor, server list open (connected)"), serverList, -1,
                       std::nullopt);
        rows << cpuRow(QStringLiteral("processor, window minimised (connected)"), minimised, floorMinimised,
                       0.5);
        return rows;
    }

private:
    // The display, the demo service's addresses and a profile directory of its own.
    QProcessEnvironment environment(const QString &profile)
    {
        // The same name leads to the same directory, so a run gets a fresh profile or an earlier
        // one by the name it passes. All of them lie in the scratch directory and go with it.
        const QString root = _scratch.filePath(QStringLiteral("profiles/") + profile);
        QDir().mkpath(root + QStringLiteral("/run"));
        // A runtime directory is expected to be open to its owner alone, and Qt warns about other
        // permissions. It has to exist before they can be set.
        QFile::setPermissions(root + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir().mkpath(root + QStringLiteral("/tmp"));
        // Works on a copy, so that one run's settings do not leak into the next.
        QProcessEnvironment environment = _base;
        environment.insert(QStringLiteral("HOME"), root);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
        environment.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));
        return environment;
    }

    double firstFrame(const QString &program, const QStringList &arguments, QProcessEnvironment environment)
    {
        // Turns on the log category whose message firstFrameMs waits for. The environment is
        // passed by value, so the other measurements run without the cost of this logging.
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.widgets.painting=true"));
        Program process(program, arguments, environment);
        process.start();
        return process.firstFrameMs().value_or(-1);
    }

    // How many times a client reported "connected" to the demo service so far.
    int connectedReports() const
    {
        QFile file(_devLog);
        // A log that cannot be opened yet counts as no reports. The text is matched exactly,
        // without spaces around the colon.
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count("\"state\":\"connected\"")) : 0;
    }

    // The report of "connected" reaches the demo service 4 s after the tunnel came up.
    void waitConnected(int reportsBefore) const
    {
        // After 30 s the run goes on with a warning, so one failed connection does not cost the
        // remaining figures.
        if (!waitUntil([&] { return connectedReports() > reportsBefore; }, 30000))
            say(QStringLiteral("the client never reported connected; figures below are not for that state"));
    }

    QString _client;
    QString _floor;
    QString _service;
    // Declared before the service process and therefore destroyed after it: a service still
    // running is ended before its directory is removed.
    QTemporaryDir _scratch;
    QProcess _serviceProcess;
    // Filled by startService and then copied for each run by environment().
    QProcessEnvironment _base;
    QString _devLog;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    // Takes an option and its value out of the list, so what remains at the end is the benchmark
    // files: "--client A x.json" leaves "x.json". An option that is missing, or stands last
    // without a value, gives an empty string and leads to the usage message.
    auto option = [&](const QString &name) {
        const qsizetype at = arguments.indexOf(name);
        if (at < 0 || at + 1 >= arguments.size())
            return QString();
        // Copied before the removal, which would invalidate a reference into the list.
        const QString value = arguments.at(at + 1);
        arguments.remove(at, 2);
        return value;
    };
    const QString client = option(QStringLiteral("--client"));
    const QString floor = option(QStringLiteral("--floor"));
    const QString service = option(QStringLiteral("--service"));
    if (client.isEmpty() || floor.isEmpty() || service.isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY")) {
        say(QStringLiteral("usage: client_figures --client PATH --floor PATH --service PATH "
                           "[BENCHMARK_JSON...] (with DISPLAY set)"));
        // 2 stands for a wrong call and 1 for a service that did not start. A finished run returns
        // 0 whatever the verdicts say; a missed target shows in the table alone.
        return 2;
    }

    Figures figures(client, floor, service);
    if (!figures.startService()) {
        say(QStringLiteral("the demo service did not start"));
        return 1;
    }
    QList<Row> rows = figures.measure();
    figures.stopService();
    rows << benchmarkRows(arguments);
    printTable(rows);
    return 0;
}
