#pragma once

// What the protocol export writes: the protocol block of a measurement, the
// "MTFprotocol.csv" text, the names of the export files and a writer that
// puts them into one folder.

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <array>

struct SiemensStarData;
class QImage;

namespace ProtocolExport {

// The export files in the order they are written, each with its leading "/"
// (appended to the chosen folder as it is).
inline const QString mtfPlotFile = QStringLiteral("/MTFplot.png");
inline const QString signalPlotFile = QStringLiteral("/Signalplot.png");
inline const QString mtf2DFile = QStringLiteral("/MTF_2D_plot.png");
inline const QString phaseValueFile = QStringLiteral("/Phaseshift_value.png");
inline const QString phaseMtfFile = QStringLiteral("/Phaseshift_MTF.png");
inline const QString fftPlotFile = QStringLiteral("/FFT_plot.png");
inline const QString starViewFile = QStringLiteral("/SiemensStar.png");
inline const QString protocolFile = QStringLiteral("/MTFprotocol.csv");

// A number as every protocol writes it: fixed, three decimals.
QString protocolNumber(double value);

// The protocol block of a measurement, eight lines from "Begin Protocol" to
// "End Protocol", each as its pieces in order: a label, then the values with
// "|" pieces between them (the centre line: "Center (x,y) = (", x, ",", y,
// ")"). The log streams the pieces with a blank after each; the CSV file
// joins them without blanks. center: where the rings were sampled.
QList<QStringList> protocolBlock(const SiemensStarData &data, const QPointF &center);

// The whole "MTFprotocol.csv" (UTF-8, line feeds): three header lines, one
// line per value of the green MTF list from the last index down to 0
// (frequency;R;G;B, the frequency from the green list), then the protocol
// block. A channel with fewer values than green gets -1.000, the engine's
// "not measured", so that every line keeps its four columns.
QByteArray mtfProtocolCsv(const SiemensStarData &data, const QPointF &center);

// Writes files into one folder, each complete before the call returns; an
// existing file is replaced only once the new one is complete. Failures do
// not stop later writes: they are collected for one report.
class FolderWriter
{
public:
    explicit FolderWriter(const QString &folder);

    // The image in the format its name's suffix gives.
    bool writeImage(const QString &name, const QImage &image);
    bool writeBytes(const QString &name, const QByteArray &bytes);

    // "path: reason" of every failed file, in write order.
    const QStringList &failures() const;

private:
    bool fail(const QString &path, const QString &reason);

    QString m_folder;
    QStringList m_failures;
};

} // namespace ProtocolExport
