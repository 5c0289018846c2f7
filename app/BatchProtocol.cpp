#include "app/BatchProtocol.h"

namespace {

// C's "%f": fixed notation, six decimals, a point whatever the locale.
QString cNumber(double value)
{
    return QString::number(value, 'f', 6);
}

} // namespace

bool BatchProtocol::open(const QString &path)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    m_stream.setDevice(&m_file);
    m_stream << headerLine() << '\n';
    m_stream.flush();
    return true;
}

QString BatchProtocol::errorString() const
{
    return m_file.errorString();
}

void BatchProtocol::append(const BatchEntry &entry)
{
    m_stream << dataLine(entry) << '\n';
    m_stream.flush();
}

void BatchProtocol::close()
{
    m_stream.flush();
    m_stream.setDevice(nullptr);
    m_file.close();
}

QString BatchProtocol::headerLine()
{
    return QStringLiteral("Image name | MTFvalues R | G | B | Avg MTF | Radius | centerX | centerY");
}

QString BatchProtocol::dataLine(const BatchEntry &entry)
{
    const auto &[red, green, blue] = entry.mtf10;
    const double mean = (green + red + blue) / 3;
    return QStringList{entry.imageName,
                       cNumber(red),
                       cNumber(green),
                       cNumber(blue),
                       cNumber(mean),
                       cNumber(entry.radius),
                       cNumber(entry.center.x()),
                       cNumber(entry.center.y())}
        .join('\t');
}

BatchSnapshotNames::BatchSnapshotNames(const QString &imageFolder, const QString &snapshotFolder)
    : m_imageFolder(imageFolder)
    , m_snapshotFolder(snapshotFolder)
{}

QString BatchSnapshotNames::pathFor(const QFileInfo &image)
{
    QString base = m_imageFolder.relativeFilePath(image.absoluteFilePath());
    base.replace('/', '_');
    base.chop(4);
    QString name = base + QStringLiteral("_star.png");
    for (int copy = 2; m_used.contains(name); ++copy)
        name = base + QStringLiteral("-%1_star.png").arg(copy);
    m_used.insert(name);
    return m_snapshotFolder + '/' + name;
}
