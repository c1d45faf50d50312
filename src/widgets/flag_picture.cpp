#include "widgets/flag_picture.h"

#include <QDir>
#include <QHash>
#include <algorithm>
#include <vector>

namespace {

constexpr char32_t firstIndicator = 0x1F1E6;
constexpr char32_t lastIndicator = 0x1F1FF;

// The set names a picture by its code points in hex, joined by "-".
QString pictureName(const QString &flag)
{
    if (flag == u"🌐")
        return QStringLiteral("1f310");
    const QList<uint> codePoints = flag.toUcs4();
    if (codePoints.size() != 2)
        return {};
    QStringList parts;
    for (const uint codePoint : codePoints) {
        if (codePoint < firstIndicator || codePoint > lastIndicator)
            return {};
        parts << QString::number(codePoint, 16);
    }
    return parts.join(QLatin1Char('-'));
}

// The build puts one folder per rendered size under :/flags.
const std::vector<int> &renderedSizes()
{
    static const std::vector<int> sizes = [] {
        std::vector<int> found;
        for (const QString &entry : QDir(QStringLiteral(":/flags")).entryList(QDir::Dirs))
            found.push_back(entry.toInt());
        std::sort(found.begin(), found.end());
        return found;
    }();
    return sizes;
}

QImage loadPicture(const QString &name, int pixels)
{
    const std::vector<int> &sizes = renderedSizes();
    if (sizes.empty())
        return {};
    // Scaling down keeps the edges clean; scaling up only when nothing larger exists.
    const auto larger = std::lower_bound(sizes.begin(), sizes.end(), pixels);
    const int size = larger != sizes.end() ? *larger : sizes.back();
    QImage picture(QStringLiteral(":/flags/%1/%2.png").arg(size).arg(name));
    if (picture.isNull())
        return {};
    if (size != pixels)
        picture = picture.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

QImage flagPicture(const QString &flag, int pixels, qreal pixelRatio)
{
    const QString name = pictureName(flag);
    if (name.isEmpty() || pixels <= 0)
        return {};
    // A handful of flags at one or two sizes each: the pictures shown stay decoded,
    // and a flag the set lacks is looked for once.
    static QHash<QString, QImage> pictures;
    const QString key = QStringLiteral("%1/%2@%3").arg(name).arg(pixels).arg(pixelRatio);
    if (const auto found = pictures.constFind(key); found != pictures.constEnd())
        return *found;
    QImage picture = loadPicture(name, pixels);
    picture.setDevicePixelRatio(pixelRatio);
    pictures.insert(key, picture);
    return picture;
}
