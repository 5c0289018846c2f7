#pragma once

#include "modules/geoImage/QuorImage.h"

#include <QCoreApplication>
#include <QImage>
#include <QString>

#include <functional>

// Reads an image file into the program's working image, 16-bit RGB, and
// makes the picture that shows it. Raw camera files are demosaiced (DCB);
// one-, two- and four-channel rasters become RGB from their first channel or
// their first three; 8-bit samples are stretched as the window's conversion
// stretches them. Every file passes the image library's loader, whose checks
// (size before decoding, damaged data) hold whatever the channel count.
//
// The reading runs through the runner; a read while another is under way is
// refused. GUI thread only; the reading itself runs on the runner's thread.
class WorkingImageReader
{
    Q_DECLARE_TR_FUNCTIONS(WorkingImageReader)

public:
    // Runs the reading of a file and returns once it has ended. The default
    // reads at once on the calling thread; the window reads on a pool thread
    // and keeps painting and answering input meanwhile
    // (BackgroundWork::runWhileAnsweringInput).
    using Runner = std::function<void(const std::function<void()> &work)>;

    struct Read
    {
        QuorImage working;        // 16-bit RGB; null when the file was refused
        QImage picture;           // the working image for display (HistogramSettings::forFullScale), Format_RGB32
        double fullScale = 65535; // the file's full white in the working image (sampleFullScale)
        QString error;            // why the file was refused
        QString notice;           // the ignored-channel notice of a two- or four-channel image

        bool isRead() const { return !working.isNull(); }
    };

    WorkingImageReader();

    Read read(const QString &path);
    // A file is being read.
    bool isReading() const { return m_reading; }
    // An empty runner puts the default back.
    void setRunner(Runner runner);

private:
    Runner m_runner;
    bool m_reading = false;
};
