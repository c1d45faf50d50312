// lumiva-demo-service --dir DIR: the local service that scripts/run points the
// demo client at. It runs until it is killed.

#include "demo_service.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3 || arguments[1] != QLatin1String("--dir")) {
        std::fputs("usage: lumiva-demo-service --dir DIR\n", stderr);
        return 2;
    }
    DemoService service(arguments[2]);
    if (const std::optional<QString> error = service.start()) {
        std::fprintf(stderr, "lumiva-demo-service: %s\n", qUtf8Printable(*error));
        return 1;
    }
    return app.exec();
}
